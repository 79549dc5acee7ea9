// The one error form of the run room (run.h, languages.h): a step that can
// fail returns false and fills *error, a RunError. Its kind tells main the
// exit code, its message is what grade ends with. Nothing in run/ ends grade.
#pragma once

#include <cstdint>
#include <string>

struct RunError {
  // usage: refused before anything ran (EXIT_USAGE); system: a system call,
  // a box or a file failed (EXIT_SYSTEM); evaluator: the evaluator failed
  // on what the test set makes of it (EXIT_EVALUATOR).
  enum class Kind : std::uint8_t { usage, system, evaluator } kind = Kind::system;
  std::string message;
};

// Fills *error and returns false: `return run_failed(error, kind, text);`.
inline bool run_failed(RunError* error, RunError::Kind kind, std::string message) {
  *error = {kind, std::move(message)};
  return false;
}
