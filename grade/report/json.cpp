// results.json, by nlohmann's library: the task, the test set and its hash,
// every setting, the time stamp and version, and per submission and test
// everything a run record and a verdict hold. Bytes that are not UTF-8
// (from a compile log or stderr) are replaced, so the file always parses.
#include <cerrno>
#include <nlohmann/json.hpp>

#include "fail.h"
#include "report/report.h"

using nlohmann::ordered_json;

static ordered_json test_json(const Task& task, const TestOutcome& t) {
  const RunRecord& r = t.run;
  ordered_json flags = ordered_json::array();
  for (int f = 0; f < task.flags; ++f) flags.push_back(t.flags[f]);
  return {{"test", std::string(1, TEST_CHARACTERS[t.test - 1])},
          {"verdict", verdict_words(t.verdict)},
          {"mark", t.mark},
          {"flags", flags},
          {"time", t.time_report},
          {"time_tenths", r.stp_time},
          {"status", r.stp_status},
          {"cpu_ms", r.box.cpu_us / 1000},
          {"wall_ms", r.box.wall_us / 1000},
          {"memory_kib", r.box.memory_kib},
          // "box": the peak of the box's control group; "process": of its
          // largest process, where there are no groups.
          {"memory_scope", r.box.in_group ? "box" : "process"},
          {"oom_kills", r.box.oom_kills},
          {"exit_code", r.box.exit_code},
          {"signal", r.box.signal},
          {"stopped", stop_words(r.box.stopped)},
          {"output_bytes", r.box.output_bytes.empty() ? -1 : r.box.output_bytes[0]},
          {"output_limit", r.output_limit},
          {"out_of_memory", r.out_of_memory},
          {"hint", t.hint},
          {"stderr", t.stderr_head}};
}

void write_json(const std::string& folder, const Results& r) {
  const Task& task = *find_task(r.info.settings.task);
  const Settings& st = r.info.settings;
  ordered_json tests = ordered_json::array();
  for (std::size_t i = 0; i < r.info.tests.size(); ++i) {
    int passed = 0;
    for (const SubmissionOutcome& s : r.all) passed += s.tests[i].verdict == Verdict::accepted;
    tests.push_back({{"test", std::string(1, r.info.tests[i].character)},
                     {"empty_output_passes", r.info.tests[i].empty_passes},
                     {"passed", passed}});
  }
  ordered_json subs = ordered_json::array();
  for (const SubmissionOutcome& s : r.all) {
    ordered_json runs = ordered_json::array();
    for (const TestOutcome& t : s.tests) runs.push_back(test_json(task, t));
    subs.push_back({{"rank", s.rank},
                    {"name", s.name},
                    {"source", s.source},
                    {"compiled", s.compiled},
                    {"compile_log", s.compile_log},
                    {"accepted", s.accepted},
                    {"tests", runs}});
  }
  ordered_json j = {
      {"task", st.task},
      {"tests_folder", r.info.tests_folder},
      {"tests_hash", st.tests_hash},
      {"settings",
       {{"limit_tenths", st.limit},
        {"memory_mib", st.memory_mib},
        {"file_size_mib", st.file_size_mib},
        {"strict_line_ends", st.strict_line_ends},
        {"runtime_errors_fail", st.runtime_errors_fail},
        {"sandbox", st.sandbox},
        {"jobs", r.info.jobs},
        {"check_tests", r.info.check_tests},
        {"keep_outputs", r.info.keep_outputs},
        {"evaluator_hash", st.evaluator_hash}}},
      {"started", r.info.started},
      {"written", utc_now()},
      {"grade_version", r.info.version},
      {"folders", r.folders},
      {"partial", !r.unfinished.empty()},
      {"unfinished", r.unfinished},
      {"tests", tests},
      {"submissions", subs}};
  std::string path = folder + "/results.json";
  if (!write_whole(path, j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n"))
    fatal_errno("unable to write " + path, errno);
}

void write_results(const std::string& folder, const Results& r) {
  write_csv(folder, r);
  write_json(folder, r);
  write_page(folder, r);
}
