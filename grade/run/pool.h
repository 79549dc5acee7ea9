// The one worker pool of a grading: the compiles and the runs alike take
// their jobs from it, one box at a time per slot.
//
// Errors: a job returns "" or what failed; the pool hands back the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What a failed job does to the others: the runs stop, so that the results
// of what finished are written soon; the compiles go on, since each that
// finishes is a result of its own (a compile error among them).
enum class AfterFailure : std::uint8_t { stop, go_on };

// Runs job(slot, j) for every j below `count` on up to `slots` threads,
// slot 0 the caller's own. Each takes the next job while keep_taking()
// holds (and, with AfterFailure::stop, no job has failed), and then calls
// done(slot), when given, while the other slots may still be at work.
// Returns the first failure, "" when none.
std::string run_pool(int slots, std::size_t count, AfterFailure after,
                     const std::function<bool()>& keep_taking,
                     const std::function<std::string(int slot, std::size_t job)>& job,
                     const std::function<void(int slot)>& done = {});
