// grade TASK SUBMISSION...: the steps of a grading, in order (steps.h), each
// one call that fills in its part of the Grading, or an error that ends
// grade here. The subcommands have entries of their own: grade report DIR...
// merges the results of earlier gradings (report/merge.cpp), grade limits
// measures a time limit, grade hash names a test set (spread.cpp).
#include <cstring>

#include "box/box.h"
#include "box/environment.h"
#include "fail.h"
#include "interrupt.h"
#include "limits_command.h"
#include "options.h"
#include "spread.h"
#include "steps.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], SUPERVISOR_FLAG) == 0) supervise(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "report") == 0) {
    int code = 0;
    ReportError error;
    if (!report_command(read_report_options(argc, argv), &code, &error)) end_with(error);
    return code;
  }
  if (argc > 1 && std::strcmp(argv[1], "hash") == 0) return hash_command(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "limits") == 0) return limits_command(argc, argv);

  Grading g;
  g.options = read_options(argc, argv);
  const Options& o = g.options;
  if (o.check_environment) {
    print_environment(check_environment());
    return 0;
  }
  RunError error;
  if (!read_languages(o.languages, &g.languages, &error)) end_with(error);
  if (o.languages_list) {
    print_languages(o.languages, g.languages);
    return 0;
  }
  if (!o.sshlogin.empty() || !o.sshloginfile.empty()) return spread_grading(o, g.languages);
  catch_interrupts();
  if (!read_tests(o, &g.tests, &error)) end_with(error);
  // Usage errors first: the submissions are named before the test set's
  // check runs the evaluator.
  if (!start_boxes(g, &error)) end_with(error);
  if (!take_submissions(g, &error)) end_with(error);
  if (!check_test_set(o, g.tests, &g.check, &error)) end_with(error);
  no_sandbox_warning(o);
  if (!open_output_folder(g, &error)) end_with(error);
  print_heading(g);
  if (!plan_grading(g, &error)) end_with(error);
  if (!compile_step(g, &error)) end_with(error);
  if (!run_step(g, &error)) end_with(error);
  if (!finish_step(g, &error)) end_with(error);

  Results results;
  ReportError report_error;
  KnownOutcomes known = known_outcomes(g);
  if (!show_results(o, &results, &report_error, &known)) end_with(report_error);
  // The kept boxes end, and the staging folder goes, beside the results;
  // waited for here, before the exit's clean-up removes the evaluators'
  // copies of the test set from that folder.
  finish_sandbox();
  no_sandbox_warning(o);
  if (!g.full.empty()) end_with(RunError{RunError::Kind::system, g.full});
  return grading_exit(g, results);
}
