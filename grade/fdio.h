// Whole descriptors and whole files: the one loop over read(2) and write(2)
// that retries an interrupted call and a short write, and the file helpers
// every step shares.
//
// Errors: the descriptor calls return 0 or the errno; the file calls return
// whether they succeeded, with errno set when not.
#pragma once

#include <cstdint>
#include <string>

// Reads fd to its end, at most `max` bytes, onto *bytes; 0 or the errno.
int read_all(int fd, std::string* bytes, std::size_t max = SIZE_MAX);
// Writes all of `size` bytes; 0 or the errno (ENOSPC for a write of 0).
int write_all(int fd, const void* data, std::size_t size);

// The bytes of a file; *ok false (errno set) when it cannot be read.
std::string read_whole(const std::string& path, bool* ok = nullptr);
// Creates or truncates the file with `bytes`; false with errno when it fails.
bool write_whole(const std::string& path, const std::string& bytes);

// Grows this process's descriptor table to what the open-file limit allows
// (at most 65536), while only one thread shares it. The kernel grows a
// table that threads share only after a full RCU grace period, and every
// thread that opens a descriptor meanwhile waits for it: 0.3 s of the
// threads' time in a grading at 15 slots. A table never shrinks, so one
// call before the threads start spares all of that. A failure only leaves
// the table as it was.
void reserve_descriptors();
