// testkit: what the kit's tests share to run a real program in a scratch
// directory and to look at the bytes it left behind.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// The characters that name tests 1 to 15 in file names, in order: the one
// list for every test.
constexpr int TEST_COUNT = 15;
constexpr char TEST_CHARACTERS[TEST_COUNT + 1] = "123456789abcdef";

// The character of test t, 1..15.
constexpr char test_character(int t) { return TEST_CHARACTERS[t - 1]; }

// A fresh empty directory under the system's temporary directory, removed
// when the ScratchDir goes out of scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& file, std::string_view bytes);
// The whole file; a missing file gives the empty string and sets *exists false.
std::string read_file(const std::filesystem::path& file, bool* exists = nullptr);
bool file_exists(const std::filesystem::path& file);

// "a/b/c" with every "/" turned into CR LF: fixture lines as the kit writes them.
std::string crlf_lines(std::string_view slash_separated);

// The 8 bytes of a test runner's stopwatch record: the time in tenths of a
// second, then the status, each 32 bits, least significant byte first.
std::string stopwatch_record(std::int32_t time, std::int32_t status);

struct RunResult {
  int exit_code;       // the exit status, or 128 + signal number
  std::string output;  // the bytes written to standard output
};

// Runs `program` with `arguments` in `directory`, standard input from
// /dev/null and standard output captured through a pipe. `in_child` runs in
// the child just before exec (to set a resource limit, say).
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory,
                      const std::function<void()>& in_child = {});

struct SolutionRun {
  int exit_code;
  std::string console;  // what it wrote to standard output
  bool output_exists;
  std::string output;   // the bytes it left as its output file
};

// Runs a solution program the way the kit runs it: with no arguments, alone
// in a fresh scratch directory that holds only `input` as `input_name` (no
// input file at all when `input` is empty), and gives back what it left as
// `output_name`.
SolutionRun run_solution(const std::string& program, const std::string& input_name,
                         const std::optional<std::string>& input, const std::string& output_name);

}  // namespace testkit
