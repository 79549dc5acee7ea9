/*
 * Turns a run of testkit::run_solution into a plain success or failure: exceptions and unusable
 * exit codes both become false with a reason, and only exit code 0 with an output file succeeds.
 */
#include "run_solution.h"

#include <exception>

#include "testkit.h"

namespace datagen {

bool run_solution(const std::string& solver, const std::string& input_name,
                  const std::string& output_name, const std::string& input, std::string* output,
                  std::string* why) {
  testkit::SolutionRun run;
  try {
    // The input bytes go before the output name here; both are strings, so a swap would compile.
    run = testkit::run_solution(solver, input_name, input, output_name);
  } catch (const std::exception& e) {
    *why = e.what();
    return false;
  }
  // run_program reports exit code 127 when exec failed, 128 + n for signal n.
  if (run.exit_code == 127) *why = "cannot run " + solver;
  else if (run.exit_code > 128) *why = solver + " ended by signal " + std::to_string(run.exit_code - 128);
  else if (run.exit_code != 0) *why = solver + " ended with exit code " + std::to_string(run.exit_code);
  else if (!run.output_exists) *why = solver + " left no " + output_name;
  else {
    *output = run.output;
    return true;
  }
  // Every failure leaves *output untouched.
  return false;
}

}  // namespace datagen
