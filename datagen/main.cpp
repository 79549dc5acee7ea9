// datagen: writes the kit's bundled test sets.
//
//   datagen DATA_DIR DARABOL HAROM
//
// writes DATA_DIR/darabol/DARABOL<c>.BE and DATA_DIR/harom/HAROM<c>.BE for the
// test characters c = 1..9, a..f, and beside each input its reference output
// "<TASK><c>.KI", made by running the kit's own solution program (the paths
// DARABOL and HAROM) on it. The output is the same on every run.
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "cases.h"
#include "testkit.h"

namespace {

constexpr int EXIT_USAGE = 100;
constexpr int EXIT_TROUBLE = 111;

struct Task {
  const char* folder;     // under DATA_DIR
  const char* prefix;     // of the kit's file names
  const char* input;      // the solution's own file names
  const char* output;
};

constexpr Task DARABOL{"darabol", "DARABOL", "darabol.be", "darabol.ki"};
constexpr Task HAROM{"harom", "HAROM", "harom.be", "harom.ki"};

void fatal(const std::string& what) { std::fprintf(stderr, "datagen: fatal: %s\n", what.c_str()); }

bool write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) fatal("unable to write " + file.string());
  return static_cast<bool>(out);
}

// The reference output of one input: what `solver` (an absolute path) left
// as `task.output`, run the way the kit runs it. On failure false, with a
// one-line reason in *why.
bool make_reference(const std::string& solver, const Task& task, const std::string& input,
                    std::string* reference, std::string* why) {
  testkit::SolutionRun run;
  try {
    run = testkit::run_solution(solver, task.input, input, task.output);
  } catch (const std::exception& e) {
    *why = e.what();
    return false;
  }
  // run_program reports exit code 127 when exec failed, 128 + n for signal n.
  if (run.exit_code == 127) *why = "cannot run " + solver;
  else if (run.exit_code > 128) *why = solver + " ended by signal " + std::to_string(run.exit_code - 128);
  else if (run.exit_code != 0) *why = solver + " ended with exit code " + std::to_string(run.exit_code);
  else if (!run.output_exists) *why = solver + " left no " + task.output;
  else {
    *reference = run.output;
    return true;
  }
  return false;
}

// One task's 15 inputs and their references; false after the first failure.
bool write_task(const std::filesystem::path& data, const Task& task, const std::string& solver,
                const std::array<datagen::TestInput, datagen::TEST_COUNT>& inputs) {
  const std::filesystem::path folder = data / task.folder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    fatal("unable to make " + folder.string() + ": " + error.message());
    return false;
  }
  for (int t = 0; t < datagen::TEST_COUNT; ++t) {
    const std::string stem = std::string(task.prefix) + testkit::TEST_CHARACTERS[t];
    const std::string& input = inputs[static_cast<std::size_t>(t)].bytes;
    std::string reference, why;
    if (!make_reference(solver, task, input, &reference, &why)) {
      fatal(stem + ": " + why);
      return false;
    }
    if (!write_file(folder / (stem + ".BE"), input)) return false;
    if (!write_file(folder / (stem + ".KI"), reference)) return false;
    std::printf("%s/%s: %s\n", task.folder, stem.c_str(), inputs[static_cast<std::size_t>(t)].what);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: datagen DATA_DIR DARABOL HAROM\n");
    return EXIT_USAGE;
  }
  const std::filesystem::path data = argv[1];
  std::error_code error;
  // The solutions run in scratch directories, so their paths must not be relative.
  const std::string darabol = std::filesystem::absolute(argv[2], error).string();
  const std::string harom = std::filesystem::absolute(argv[3], error).string();
  if (!write_task(data, DARABOL, darabol, datagen::darabol_inputs())) return EXIT_TROUBLE;
  if (!write_task(data, HAROM, harom, datagen::harom_inputs())) return EXIT_TROUBLE;
  return 0;
}
