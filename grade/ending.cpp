// The one place where a room's error becomes grade's exit: the kind of the
// error picks the code, its message is said as it is.
#include "fail.h"
#include "steps.h"

void end_with(const RunError& error) {
  switch (error.kind) {
    case RunError::Kind::usage: fatal(EXIT_USAGE, error.message);
    case RunError::Kind::evaluator: fatal(EXIT_EVALUATOR, error.message);
    case RunError::Kind::system: break;
  }
  fatal(EXIT_SYSTEM, error.message);
}

void end_with(const ReportError& error) {
  fatal(error.kind == ReportError::Kind::usage ? EXIT_USAGE : EXIT_SYSTEM, error.message);
}
