// The records a grading leaves in its output folder besides the runs' own:
// grade.json for the run (settings, test set, submissions) and, per
// submission, submission.json once its results are whole. JSON by nlohmann.
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "fail.h"
#include "kit_version.h"
#include "report/report.h"

namespace fs = std::filesystem;
using nlohmann::json;

// Keeps the facts of a grading on disk so that a later run can read them back. run_info gathers
// them from the options and the checked test set, write_run_info stores them, and read_run_info
// restores them or ends with a message. Each submission has its own record with a fingerprint of
// the settings and its source; submission_done compares that with a fresh one to tell whether the
// stored results still hold. settings_json serves both the run's record and the fingerprint, and
// settings_of is its inverse.
constexpr char SUBMISSION_FILE[] = "submission.json";

std::string utc_now() {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  // The format yields 20 characters for a four-digit year, which fit in the buffer with the
  // terminator.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return stamp;
}

RunInfo run_info(const Options& o, const std::vector<TestCase>& tests, const TestSetCheck& check,
                 const std::vector<Submission>& subs) {
  RunInfo r;
  // Filled by position, so this list must follow the order of the members of Settings. The sandbox
  // option is stored inverted: the record says whether there was one.
  r.settings = {o.task->name, o.limit, o.memory_mib, o.file_size_mib, o.strict_line_ends,
                o.runtime_errors_fail, !o.no_sandbox, check.hash, check.evaluator_hash};
  r.tests_folder = o.tests;
  r.started = utc_now();
  r.version = KIT_VERSION;
  if (KIT_COMMIT[0] != '\0') r.version += std::string(" (git ") + KIT_COMMIT + ")";
  r.jobs = o.jobs;
  r.check_tests = o.check_tests;
  r.keep_outputs = o.keep_outputs;
  // check.answers and check.empty_passes run parallel to tests and need an entry for every test.
  for (std::size_t i = 0; i < tests.size(); ++i)
    r.tests.push_back({tests[i].number, tests[i].character, check.answers[i], check.empty_passes[i]});
  // Their folders: a name may hold "/", and names that differ only in case
  // get folders apart.
  for (const Submission& s : subs) r.submissions.push_back(fs::path(s.folder).filename().string());
  return r;
}

static json settings_json(const Settings& s) {
  // Renaming, adding or dropping a key changes every fingerprint, so submissions graded before no
  // longer count as done. The order of the lines does not matter, as json sorts the keys of an
  // object.
  return {{"task", s.task},
          {"limit_tenths", s.limit},
          {"memory_mib", s.memory_mib},
          {"file_size_mib", s.file_size_mib},
          {"strict_line_ends", s.strict_line_ends},
          {"runtime_errors_fail", s.runtime_errors_fail},
          {"sandbox", s.sandbox},
          {"tests_hash", s.tests_hash},
          {"evaluator_hash", s.evaluator_hash}};
}

// at() throws on a missing key and get() on a wrong type; read_run_info catches both, so there are
// no silent defaults.
static Settings settings_of(const json& j) {
  Settings s;
  s.task = j.at("task").get<std::string>();
  s.limit = j.at("limit_tenths").get<std::int32_t>();
  s.memory_mib = j.at("memory_mib").get<std::int64_t>();
  s.file_size_mib = j.at("file_size_mib").get<std::int64_t>();
  s.strict_line_ends = j.at("strict_line_ends").get<bool>();
  s.runtime_errors_fail = j.at("runtime_errors_fail").get<bool>();
  s.sandbox = j.at("sandbox").get<bool>();
  s.tests_hash = j.at("tests_hash").get<std::string>();
  s.evaluator_hash = j.at("evaluator_hash").get<std::string>();
  return s;
}

void write_run_info(const std::string& folder, const RunInfo& r) {
  json tests = json::array();
  for (const TestInfo& t : r.tests)
    tests.push_back({{"test", std::string(1, t.character)},
                     {"answer", t.answer},
                     {"empty_passes", t.empty_passes}});
  json j = {{"settings", settings_json(r.settings)},
            {"tests_folder", r.tests_folder},
            {"started", r.started},
            {"grade_version", r.version},
            {"jobs", r.jobs},
            {"check_tests", r.check_tests},
            {"keep_outputs", r.keep_outputs},
            {"partial", r.partial},
            {"tests", tests},
            {"submissions", r.submissions}};
  std::string path = folder + "/" + RUN_FILE;
  // With the replace handler, bytes that are not UTF-8, possible in a path, become U+FFFD; the
  // default handler would throw.
  if (!write_whole(path, j.dump(2, ' ', false, json::error_handler_t::replace) + "\n"))
    fatal_errno("unable to write " + path, errno);
}

RunInfo read_run_info(const std::string& folder) {
  std::string path = folder + "/" + RUN_FILE;
  bool ok;
  std::string text = read_whole(path, &ok);
  if (!ok) fatal_errno("unable to read " + path, errno);
  try {
    json j = json::parse(text);
    RunInfo r;
    r.settings = settings_of(j.at("settings"));
    r.tests_folder = j.at("tests_folder").get<std::string>();
    r.started = j.at("started").get<std::string>();
    r.version = j.at("grade_version").get<std::string>();
    r.jobs = j.at("jobs").get<int>();
    r.check_tests = j.at("check_tests").get<bool>();
    r.keep_outputs = j.at("keep_outputs").get<bool>();
    r.partial = j.at("partial").get<bool>();
    // Tests are numbered by their place in the array, from 1; the stored "test" character is not
    // read back. The third entry becomes test 3 with TEST_CHARACTERS[2].
    int number = 0;
    for (const json& t : j.at("tests")) {
      TestInfo info;
      info.number = ++number;
      info.character = TEST_CHARACTERS[number - 1];
      info.answer = t.at("answer").get<std::int32_t>();
      info.empty_passes = t.at("empty_passes").get<bool>();
      r.tests.push_back(info);
    }
    r.submissions = j.at("submissions").get<std::vector<std::string>>();
    // Well-formed JSON can still be no grading: the task must be known, which the scoreboards rely
    // on, and there must be at least one test.
    if (!find_task(r.settings.task) || r.tests.empty() ||
        r.tests.size() > static_cast<std::size_t>(TEST_CAPACITY))
      fatal(EXIT_USAGE, path + ": not a record of grade");
    return r;
  } catch (const json::exception& e) {
    // Reached for text that does not parse as well as for missing or mistyped keys. No return
    // follows, so fatal must not come back.
    fatal(EXIT_USAGE, path + ": not a record of grade: " + e.what());
  }
}

std::string submission_fingerprint(const Settings& st, const Submission& s) {
  // Covers the test set and the evaluator too, whose hashes are among the settings; the number of
  // jobs is not, so changing it keeps results valid. The dump escapes control characters, so the
  // '\0' cannot occur in it and parts the two pieces unambiguously.
  return content_hash(settings_json(st).dump() + '\0' + file_hash(s.source));
}

void write_submission_record(const Submission& s, const std::string& fingerprint) {
  json j = {{"name", s.name},
            {"source", s.source},
            {"compiled", !s.program.empty()},
            {"compile_log", s.compile_log},
            {"fingerprint", fingerprint},
            {"complete", true}};
  std::string path = s.folder + "/" + SUBMISSION_FILE;
  if (!write_whole(path, j.dump(2, ' ', false, json::error_handler_t::replace) + "\n"))
    fatal_errno("unable to write " + path, errno);
}

static json read_record(const std::string& folder) {
  // With exceptions off, empty or cut-off text gives a discarded value instead of throwing.
  json j = json::parse(read_whole(folder + "/" + SUBMISSION_FILE), nullptr, false);
  // The test for an object comes before value(), which throws on anything else. The nullptr
  // becomes a JSON null, which both callers take as "no record".
  if (j.is_discarded() || !j.is_object() || !j.value("complete", false)) return nullptr;
  return j;
}

bool read_submission_record(const std::string& folder, SubmissionOutcome* s) {
  json j = read_record(folder);
  if (j.is_null()) return false;
  s->name = j.value("name", "");
  s->source = j.value("source", "");
  // Taken from the argument, not from the record, so an output folder can be moved. The test
  // outcomes are not filled in here.
  s->folder = folder;
  s->compiled = j.value("compiled", false);
  s->compile_log = j.value("compile_log", "");
  return true;
}

bool submission_done(const std::string& folder, const std::string& fingerprint) {
  json j = read_record(folder);
  // A record without a fingerprint, or with one made under other settings or from another source,
  // counts as not done.
  return !j.is_null() && j.value("fingerprint", "") == fingerprint;
}
