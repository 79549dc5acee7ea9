// results.json, by nlohmann's library: the task, the test set and its hash,
// every setting, the time stamp and version, and per submission and test
// everything a run record and a verdict hold. Bytes that are not UTF-8
// (from a compile log or stderr) are replaced, so the file always parses.
#include <algorithm>
#include <cerrno>
#include <future>
#include <thread>
#include <nlohmann/json.hpp>
#include <vector>

#include "fail.h"
#include "fdio.h"
#include "report/report.h"

using nlohmann::ordered_json;

static ordered_json test_json(const Task& task, const TestOutcome& t) {
  ordered_json flags = ordered_json::array();
  for (int f = 0; f < task.flags; ++f) flags.push_back(t.flags[f]);
  ordered_json j = {{"test", std::string(1, TEST_CHARACTERS[t.test - 1])},
                    {"verdict", verdict_words(task, t.verdict)},
                    {"mark", t.mark},
                    {"flags", flags},
                    {"time", t.time_report}};
  add_run_json(t.run, &j);
  j["hint"] = t.hint;
  j["stdout"] = t.stdout_head;
  j["stderr"] = t.stderr_head;
  return j;
}

static std::string dump(const ordered_json& j) {
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

static std::string submission_text(const Task& task, const SubmissionOutcome& s) {
  ordered_json runs = ordered_json::array();
  for (const TestOutcome& t : s.tests) runs.push_back(test_json(task, t));
  return dump({{"rank", s.rank},
               {"name", s.name},
               {"source", s.source},
               {"compiled", s.compiled},
               {"compile_log", s.compile_log},
               {"accepted", s.accepted},
               {"tests", runs}});
}

// Each line of `text` moved right by `by` spaces: the library breaks lines
// only between values, never inside a string, whose line ends it escapes.
static std::string indented(const std::string& text, std::size_t by) {
  std::string out(by, ' ');
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(by, ' ');
  }
  return out;
}

bool write_json(const std::string& folder, const Results& r, ReportError* error) {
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
  ordered_json settings = ordered_json::object();
  add_settings_json(st, &settings);
  settings["jobs"] = r.info.jobs;
  settings["check_tests"] = r.info.check_tests;
  settings["own_references"] = r.info.own_references;
  settings["keep_outputs"] = r.info.keep_outputs;
  ordered_json j = {
      {"task", st.task},
      {"tests_folder", r.info.tests_folder},
      {"tests_hash", st.tests_hash},
      {"settings", settings},
      {"started", r.info.started},
      {"written", utc_now()},
      {"grade_version", r.info.version},
      {"folders", r.folders},
      {"partial", !r.unfinished.empty()},
      {"unfinished", r.unfinished},
      {"tests", tests}};
  // The submissions, most of the file, are made and written out side by
  // side, a share of them on each of the machine's cores, and set in at
  // their depth as the library would.
  std::size_t count = r.all.size();
  std::size_t threads = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> subs(count);
  std::vector<std::future<void>> shares;
  for (std::size_t k = 0; k < threads; ++k)
    shares.push_back(std::async(std::launch::async, [&, k] {
      for (std::size_t i = k; i < count; i += threads) subs[i] = indented(submission_text(task, r.all[i]), 4);
    }));
  std::string text = dump(j);
  text.resize(text.size() - 2);  // the closing "\n}"
  text += ",\n  \"submissions\": [";
  for (std::future<void>& f : shares) f.get();
  for (std::size_t i = 0; i < count; ++i) text += (i ? ",\n" : "\n") + subs[i];
  text += count == 0 ? "]\n}\n" : "\n  ]\n}\n";
  return write_report_file(folder + "/results.json", text, error);
}
