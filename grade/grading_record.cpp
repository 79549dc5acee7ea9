// The records a grading writes of itself: grade.json, its settings, test
// set and submissions; and per submission, once it is whole, its record.
#include "kit_version.h"
#include "steps.h"

RunInfo run_info(const Options& o, const std::vector<TestCase>& tests, const TestSetCheck& check,
                 const std::vector<Submission>& subs) {
  RunInfo r;
  r.settings = {o.task->name, o.limit, o.memory_mib, o.file_size_mib, o.strict_line_ends,
                o.runtime_errors_fail, !o.no_sandbox, check.hash, check.evaluator_hash};
  r.tests_folder = o.tests;
  r.started = utc_now();
  r.version = KIT_VERSION;
  if (KIT_COMMIT[0] != '\0') r.version += std::string(" (git ") + KIT_COMMIT + ")";
  r.jobs = o.jobs;
  r.rerun_band = o.rerun_band;
  r.stack_mib = o.stack_mib;
  r.check_tests = o.check_tests;
  r.own_references = o.own_references;
  r.keep_outputs = o.keep_outputs;
  for (std::size_t i = 0; i < tests.size(); ++i)
    r.tests.push_back({tests[i].number, tests[i].character, check.answers[i], check.empty_passes[i],
                       tests[i].input_hash, tests[i].reference_hash});
  // Their folders: a name may hold "/", and names that differ only in case
  // get folders apart.
  for (const Submission& s : subs) r.submissions.push_back(folder_name(s));
  return r;
}

bool save_run_info(const Options& o, const RunInfo& info, RunError* error) {
  error->kind = RunError::Kind::system;
  return write_run_info(o.out, info, &error->message);
}

bool save_submission_record(const Submission& s, const std::string& fingerprint, RunError* error) {
  SubmissionRecord r{s.name,      s.source,        !s.program.empty(), s.compile_log,
                     fingerprint, s.cheaper_plans, s.judge_error};
  error->kind = RunError::Kind::system;
  return write_submission_record(s.folder, r, &error->message);
}
