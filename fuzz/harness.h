// What the fuzz harnesses share: how a broken property is reported, a
// scratch directory for the programs that work in the current directory,
// and whole-file reads and writes that do not go through textio.
//
// Each harness defines LLVMFuzzerTestOneInput (and may define
// LLVMFuzzerInitialize). The same harness runs under libFuzzer (fuzz/) and
// under an ordinary test that replays the committed inputs (replay_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fuzzharness {

// The name of the input being replayed, for the report of a broken property;
// libFuzzer names its own crash input.
inline const char* current_input = nullptr;

// Reports `property` (and the bytes of `detail`, escaped) on standard error
// and aborts, which libFuzzer records as a finding and a test as a crash.
[[noreturn]] void fail(const char* property, std::string_view detail = {});

inline void expect(bool holds, const char* property, std::string_view detail = {}) {
  if (!holds) fail(property, detail);
}

// Creates a fresh directory under $TMPDIR (or /tmp) and makes it the current
// directory, removed again when the process exits; returns its absolute
// path. Called once per process, from LLVMFuzzerInitialize.
std::string enter_scratch_directory();

void write_whole(const std::string& name, std::string_view bytes);
// The file's bytes; a missing file gives "" and sets *exists false.
std::string read_whole(const std::string& name, bool* exists = nullptr);

}  // namespace fuzzharness
