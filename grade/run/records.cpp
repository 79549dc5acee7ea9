// The formats of a grading's records, each one table of fields. A row names
// the field on disk, the member it holds, and the column it feeds in the
// results; the writers, the readers and the columns walk the tables. JSON
// by nlohmann's library.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

#include "fail.h"
#include "fdio.h"
#include "run/records.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------------------
// A field: one member of a record, and how each format shows it
// ---------------------------------------------------------------------------

template <class R>
using Member = std::variant<int R::*, std::int64_t R::*, bool R::*, Stopped R::*, std::string R::*>;

// A row with none stays on disk only; json rows reach the JSON results, and csv_and_json rows
// reach both.
enum class Column : std::uint8_t { none, json, csv_and_json };
// On disk always, or only when it differs from a new record's value.
enum class Presence : std::uint8_t { always, when_set };

// A row is filled by position, so a new member belongs at the end with a default, or the rows of
// the tables below shift their values into the wrong members.
template <class R>
struct Field {
  const char* key;           // on disk
  Member<R> member;
  Column column = Column::none;
  const char* column_name = nullptr;  // in results.csv and .json; nullptr: the key
  int column_scale = 1;      // the column shows the value divided by this
  Presence presence = Presence::always;
  // Indexed by the flag itself, so the false word must come first.
  const char* words[2] = {"no", "yes"};  // of a flag: false and true; custom words
                                         // are words in JSON too
};

// Indexed by the value of Stopped, and read back by position: the order must follow the enum, and
// a new enum value needs its word here, or the lookup runs past the end.
constexpr const char* STOPPED_WORDS[] = {"none", "cpu", "wall"};

// Takes the text only when all of it is one decimal number: "12" passes, while "", "12ms" and a
// number beyond long long do not. *value is written even on failure, so callers must look at the
// result first.
bool whole_number(const std::string& text, long long* value) {
  char* end;
  // strtoll sets errno only on overflow and never clears it, so an old error would otherwise make
  // a good number fail.
  errno = 0;
  *value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == 0;
}

// Only the true word is compared, so a row with words of its own must give a true word other than
// "yes" to count as custom.
bool custom_words(const char* const (&words)[2]) { return std::strcmp(words[1], "yes") != 0; }

// The value as text: on disk and in CSV.
template <class R>
std::string field_text(const R& r, const Field<R>& f) {
  // The variant holds a pointer to a member; visit picks the branch by that member's type, so a
  // table row needs no type tag of its own.
  return std::visit(
      [&](auto m) -> std::string {
        const auto& v = r.*m;
        using V = std::decay_t<decltype(v)>;
        // A number falls to the last branch, where the division by the scale drops the remainder:
        // 2999 us at a scale of 1000 shows as 2 ms.
        if constexpr (std::is_same_v<V, bool>) return f.words[v];
        else if constexpr (std::is_same_v<V, Stopped>) return STOPPED_WORDS[static_cast<int>(v)];
        else if constexpr (std::is_same_v<V, std::string>) return v;
        else return std::to_string(v / f.column_scale);
      },
      f.member);
}

// On disk a number is whole: the column's scale is for the results only.
template <class R>
std::string disk_text(const R& r, const Field<R>& f) {
  // A copy, since the tables are const and the results still need the row's own scale. Without
  // this the file would hold cpu_us as milliseconds and lose the rest for good.
  Field<R> unscaled = f;
  unscaled.column_scale = 1;
  return field_text(r, unscaled);
}

// The inverse of disk_text. It assigns the member only once the text has been accepted, so a
// refused text leaves the old value in place.
template <class R>
bool set_from_text(R& r, const Field<R>& f, const std::string& text) {
  return std::visit(
      [&](auto m) -> bool {
        auto& v = r.*m;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          // Only the row's own two words count, in their exact spelling: memory_scope takes
          // "process" or "box" and refuses "yes".
          if (text != f.words[0] && text != f.words[1]) return false;
          v = text == f.words[1];
        } else if constexpr (std::is_same_v<V, Stopped>) {
          // The position of the word is the enum value, as in the writing direction.
          for (std::size_t i = 0; i < std::size(STOPPED_WORDS); ++i)
            if (text == STOPPED_WORDS[i]) {
              v = static_cast<Stopped>(i);
              return true;
            }
          return false;
        } else if constexpr (std::is_same_v<V, std::string>) {
          // A string takes whatever text there is, the empty one included.
          v = text;
        } else {
          long long n;
          // The range is checked before the cast: 3000000000 is a whole number for long long, yet
          // it would change its value in a 32-bit member, so it is refused there.
          if (!whole_number(text, &n) || n < std::numeric_limits<V>::min() ||
              n > std::numeric_limits<V>::max())
            return false;
          v = static_cast<V>(n);
        }
        return true;
      },
      f.member);
}

// J is json or ordered_json, so one function serves both the files on disk and the results. The
// scale is a parameter, not the row's own, because disk records pass 1 and results pass
// column_scale.
template <class J, class R>
J field_json(const R& r, const Field<R>& f, int scale) {
  return std::visit(
      [&](auto m) -> J {
        const auto& v = r.*m;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          // A flag with custom words becomes one of those words; a plain flag stays a JSON true or
          // false.
          if (custom_words(f.words)) return f.words[v];
          return v;
        } else if constexpr (std::is_same_v<V, Stopped>) {
          return STOPPED_WORDS[static_cast<int>(v)];
        } else if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else {
          return v / scale;
        }
      },
      f.member);
}

// Reads what field_json writes. A value of the wrong JSON type is refused and the member is left
// as it was.
template <class R>
bool set_from_json(R& r, const Field<R>& f, const json& j) {
  // Custom-word flags, Stopped values and strings are all JSON strings, so the text reader handles
  // them. It also means that a number or a flag given as a string, such as "12" or "yes", is
  // accepted.
  if (j.is_string()) return set_from_text(r, f, j.get<std::string>());
  return std::visit(
      [&](auto m) -> bool {
        auto& v = r.*m;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          if (!j.is_boolean()) return false;
          v = j.get<bool>();
        } else if constexpr (std::is_integral_v<V>) {
          // A fraction such as 1.5 is refused here, not rounded.
          if (!j.is_number_integer()) return false;
          v = j.get<V>();
        } else {
          // A Stopped or string member has no form but a JSON string, which the first line of the
          // function has already dealt with.
          return false;
        }
        return true;
      },
      f.member);
}

// Compares the disk texts, so no member type needs a comparison of its own here. The reader gives
// an absent when_set field the same default, so changing the default of such a member also changes
// what existing records without the line mean.
template <class R>
bool at_default(const R& r, const Field<R>& f) {
  static const R fresh{};
  return disk_text(r, f) == disk_text(fresh, f);
}

// The fields into an object, in table order.
template <class J, class R, std::size_t N>
void fields_json(const R& r, const Field<R> (&fields)[N], J* into) {
  // Writes each row, a when_set one at its default too; only write_run_record leaves those out.
  for (const Field<R>& f : fields) (*into)[f.key] = field_json<J>(r, f, 1);
}

// Every field from an object that must hold them all.
template <class R, std::size_t N>
bool fields_of_json(const json& j, const Field<R> (&fields)[N], R* r, std::string* error) {
  // Walks the table, not the object, so keys that no row names are ignored. On failure *r may be
  // partly filled: callers pass a local record and copy it out only on success.
  for (const Field<R>& f : fields) {
    auto at = j.find(f.key);
    if (at == j.end()) {
      if (f.presence == Presence::always) {
        *error = std::string("no ") + f.key;
        return false;
      }
      // An absent when_set field keeps the value that *r came with.
      continue;
    }
    if (!set_from_json(*r, f, *at)) {
      *error = std::string("a bad ") + f.key;
      return false;
    }
  }
  return true;
}

std::string json_text(const json& j) {
  // The replace handler turns bytes that are not valid UTF-8 into the replacement character. The
  // default handler would throw on them, and strings such as a compile log need not be valid
  // UTF-8.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool write_file(const std::string& path, const std::string& bytes, std::string* error) {
  if (write_whole(path, bytes)) return true;
  *error = "unable to write " + path + ": " + std::strerror(errno);
  return false;
}

bool read_file(const std::string& path, std::string* bytes, std::string* error) {
  bool ok;
  *bytes = read_whole(path, &ok);
  if (!ok) *error = "unable to read " + path + ": " + std::strerror(errno);
  return ok;
}

// ---------------------------------------------------------------------------
// The tables
// ---------------------------------------------------------------------------

using RF = Field<RunRecord>;
// The order of the rows is the order of the lines in the record, of the CSV columns and of the
// keys in the JSON results. A new row with Presence::always makes read_run_record refuse records
// written without it; a when_set row does not.
const RF RUN_FIELDS[] = {
    {"test", &RunRecord::test},
    {"time_tenths", &RunRecord::stp_time, Column::csv_and_json},
    {"status", &RunRecord::stp_status, Column::csv_and_json},
    {"cpu_us", &RunRecord::cpu_us, Column::csv_and_json, "cpu_ms", 1000},
    {"wall_us", &RunRecord::wall_us, Column::csv_and_json, "wall_ms", 1000},
    {"memory_peak_kib", &RunRecord::memory_kib, Column::csv_and_json, "memory_kib"},
    // "box": the peak of the box's control group; "process": of its
    // largest process, where there are no groups.
    {"memory_scope", &RunRecord::in_group, Column::json, nullptr, 1, Presence::always, {"process", "box"}},
    {"oom_kill", &RunRecord::oom_kills, Column::json, "oom_kills"},
    {"memory_limit_hit", &RunRecord::memory_limit_hit},
    {"pids_peak", &RunRecord::pids_peak, Column::none, nullptr, 1, Presence::when_set},
    {"exited", &RunRecord::exited},
    {"exit_code", &RunRecord::exit_code, Column::csv_and_json},
    {"signal", &RunRecord::signal, Column::csv_and_json},
    {"stopped", &RunRecord::stopped, Column::csv_and_json},
    {"output_bytes", &RunRecord::output_bytes, Column::csv_and_json},
    {"output_limit", &RunRecord::output_limit, Column::csv_and_json},
    {"out_of_memory", &RunRecord::out_of_memory, Column::csv_and_json},
    {"stdout_bytes", &RunRecord::stdout_bytes},
    {"stderr_bytes", &RunRecord::stderr_bytes},
    {"exec_error", &RunRecord::exec_error},
    {"too_large", &RunRecord::too_large, Column::none, nullptr, 1, Presence::when_set},
    {"cpu_us_runs", &RunRecord::cpu_us_runs, Column::json, nullptr, 1, Presence::when_set},
    {"fingerprint", &RunRecord::fingerprint, Column::none, nullptr, 1, Presence::when_set},
    {"evaluation_fingerprint", &RunRecord::evaluation_fingerprint, Column::none, nullptr, 1, Presence::when_set},
    // Free text, last: the rest of its line.
    {"start_error", &RunRecord::start_error, Column::none, nullptr, 1, Presence::when_set},
};

// A setting with what settings_difference needs to describe it to a user.
struct SettingsField {
  Field<Settings> field;
  const char* label;   // in a refusal to merge: "the time limit"
  const char* unit;    // after the two values; nullptr: the values are not shown
};

using SF = Field<Settings>;
// The order decides which difference is named when several settings differ. A unit of "" shows the
// values bare, while nullptr leaves them out. Each row also enters settings_json and so
// submission_fingerprint: adding, removing or renaming one changes every such fingerprint.
const SettingsField SETTINGS_FIELDS[] = {
    {SF{"task", &Settings::task}, "the task", ""},
    {SF{"tests_hash", &Settings::tests_hash}, "the test set", nullptr},
    {SF{"limit_tenths", &Settings::limit}, "the time limit", " tenths"},
    {SF{"memory_mib", &Settings::memory_mib}, "the memory limit", " MiB"},
    {SF{"file_size_mib", &Settings::file_size_mib}, "the file size limit", " MiB"},
    {SF{"strict_line_ends", &Settings::strict_line_ends}, "--strict-line-ends", ""},
    {SF{"runtime_errors_fail", &Settings::runtime_errors_fail}, "--runtime-errors-fail", ""},
    {SF{"sandbox", &Settings::sandbox}, "--no-sandbox", nullptr},
    {SF{"evaluator_hash", &Settings::evaluator_hash}, "the evaluator", nullptr},
};

using IF = Field<RunInfo>;
// These keys sit at the top level of the object, beside the version, "settings", "tests" and
// "submissions"; a row must not take one of those names, as the writer would overwrite one with
// the other.
const IF RUN_INFO_FIELDS[] = {
    {"tests_folder", &RunInfo::tests_folder},
    {"started", &RunInfo::started},
    {"grade_version", &RunInfo::version},
    {"jobs", &RunInfo::jobs},
    {"rerun_band", &RunInfo::rerun_band, Column::none, nullptr, 1, Presence::when_set},
    {"stack_mib", &RunInfo::stack_mib, Column::none, nullptr, 1, Presence::when_set},
    {"check_tests", &RunInfo::check_tests},
    {"own_references", &RunInfo::own_references, Column::none, nullptr, 1, Presence::when_set},
    {"keep_outputs", &RunInfo::keep_outputs},
    {"partial", &RunInfo::partial},
};

using TF = Field<TestInfo>;
// The test's number and character have no row: read_run_info derives both from the position in the
// array.
const TF TEST_INFO_FIELDS[] = {
    {"answer", &TestInfo::answer},
    {"empty_passes", &TestInfo::empty_passes},
    {"input_hash", &TestInfo::input_hash, Column::none, nullptr, 1, Presence::when_set},
    {"reference_hash", &TestInfo::reference_hash, Column::none, nullptr, 1, Presence::when_set},
};

using BF = Field<SubmissionRecord>;
// The rows without when_set must all be in the file, or read_submission_record turns the whole
// record down.
const BF SUBMISSION_FIELDS[] = {
    {"name", &SubmissionRecord::name},
    {"source", &SubmissionRecord::source},
    {"compiled", &SubmissionRecord::compiled},
    {"compile_log", &SubmissionRecord::compile_log},
    {"fingerprint", &SubmissionRecord::fingerprint},
    {"cheaper_plans", &SubmissionRecord::cheaper_plans, Column::none, nullptr, 1, Presence::when_set},
    {"judge_error", &SubmissionRecord::judge_error, Column::none, nullptr, 1, Presence::when_set},
};

constexpr char RECORDS_VERSION_KEY[] = "records_version";

// 1 for the records of a grade that wrote no version.
long long records_version(const json& j) {
  auto at = j.find(RECORDS_VERSION_KEY);
  if (at == j.end()) return 1;
  // A version that is not an integer reads as 0. The type is tested first because get() throws on
  // a string.
  return at->is_number_integer() ? at->get<long long>() : 0;
}

// Plain json sorts its keys, so the dump that submission_fingerprint hashes does not depend on the
// order of the table rows.
json settings_json(const Settings& s) {
  json j = json::object();
  for (const SettingsField& f : SETTINGS_FIELDS) j[f.field.key] = field_json<json>(s, f.field, 1);
  return j;
}

}  // namespace

// ---------------------------------------------------------------------------
// The run record
// ---------------------------------------------------------------------------

const char* stopped_words(Stopped s) { return STOPPED_WORDS[static_cast<int>(s)]; }

// One "key: value" line per field, in table order, which read_run_record takes apart again.
bool write_run_record(const std::string& path, const RunRecord& r, std::string* error) {
  std::string text;
  for (const RF& f : RUN_FIELDS) {
    if (f.presence == Presence::when_set && at_default(r, f)) continue;
    std::string value = disk_text(r, f);
    // A line break inside a value would start a line that the reader refuses, so it becomes a
    // space; a text of several lines therefore reads back as one.
    for (char& c : value)
      if (c == '\n') c = ' ';
    text += std::string(f.key) + ": " + value + "\n";
  }
  return write_file(path, text, error);
}

// Strict in both directions: an unknown key, a repeated key, a bad value or a missing
// Presence::always field fails the read. *record changes only on success.
bool read_run_record(const std::string& path, RunRecord* record, std::string* error) {
  std::string text;
  if (!read_file(path, &text, error)) return false;
  RunRecord r;
  bool seen[std::size(RUN_FIELDS)] = {};
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The first ": " ends the key, so a value may hold more of them: "start_error: open: denied"
    // gives the value "open: denied".
    std::size_t colon = line.find(": ");
    std::string key = line.substr(0, colon);
    std::size_t k = 0;
    while (k < std::size(RUN_FIELDS) && key != RUN_FIELDS[k].key) ++k;
    // The order of these tests matters. Without a colon there is no value to cut out, and with k
    // at the table's size seen[k] would lie outside the array; both stop the chain before such a
    // use.
    if (colon == std::string::npos || k == std::size(RUN_FIELDS) || seen[k] ||
        !set_from_text(r, RUN_FIELDS[k], line.substr(colon + 2))) {
      *error = path + ": not a run record of this grade: " + line;
      return false;
    }
    seen[k] = true;
  }
  // Also catches an empty file, whose loop above never ran.
  for (std::size_t k = 0; k < std::size(RUN_FIELDS); ++k)
    if (!seen[k] && RUN_FIELDS[k].presence == Presence::always) {
      *error = path + ": not a run record of this grade: no " + RUN_FIELDS[k].key;
      return false;
    }
  *record = r;
  return true;
}

// Each name has a comma before it, so the text is appended to the caller's own first columns.
std::string run_csv_header() {
  std::string header;
  for (const RF& f : RUN_FIELDS)
    if (f.column == Column::csv_and_json) header += std::string(",") + (f.column_name ? f.column_name : f.key);
  return header;
}

// Picks its rows by the same test as run_csv_header; a change to one must be made in the other, or
// values land under the wrong heading.
std::string run_csv_fields(const RunRecord& r) {
  std::string row;
  for (const RF& f : RUN_FIELDS)
    if (f.column == Column::csv_and_json) row += "," + field_text(r, f);
  return row;
}

// Adds to an object the caller may already have filled; ordered_json keeps the keys in table
// order. A cpu_us of 2500 appears as "cpu_ms": 2.
void add_run_json(const RunRecord& r, ordered_json* test) {
  for (const RF& f : RUN_FIELDS)
    if (f.column != Column::none)
      (*test)[f.column_name ? f.column_name : f.key] = field_json<ordered_json>(r, f, f.column_scale);
}

// ---------------------------------------------------------------------------
// Settings and grade.json
// ---------------------------------------------------------------------------

std::string settings_difference(const Settings& a, const Settings& b) {
  // Stops at the first setting that differs and returns "" when none does. Time limits of 10 and
  // 20 give "the time limit (10, 20 tenths)"; different test sets give just "the test set".
  for (const SettingsField& f : SETTINGS_FIELDS) {
    std::string x = field_text(a, f.field), y = field_text(b, f.field);
    if (x == y) continue;
    if (!f.unit) return f.label;
    return std::string(f.label) + " (" + x + ", " + y + f.unit + ")";
  }
  return "";
}

void add_settings_json(const Settings& s, ordered_json* into) {
  for (const SettingsField& f : SETTINGS_FIELDS) (*into)[f.field.key] = field_json<ordered_json>(s, f.field, 1);
}

// The version goes in with the rest so that read_run_info can tell foreign records before it looks
// at their fields.
bool write_run_info(const std::string& folder, const RunInfo& r, std::string* error) {
  json j = {{RECORDS_VERSION_KEY, RECORDS_VERSION}, {"settings", settings_json(r.settings)}};
  fields_json(r, RUN_INFO_FIELDS, &j);
  json tests = json::array();
  for (const TestInfo& t : r.tests) {
    // For people who read the file: the reader ignores this key and goes by the position.
    json test = {{"test", std::string(1, t.character)}};
    fields_json(t, TEST_INFO_FIELDS, &test);
    tests.push_back(test);
  }
  j["tests"] = tests;
  j["submissions"] = r.submissions;
  return write_file(folder + "/" + RUN_FILE, json_text(j), error);
}

bool read_run_info(const std::string& folder, RunInfo* info, std::string* error) {
  std::string path = folder + "/" + RUN_FILE, text;
  if (!read_file(path, &text, error)) return false;
  // With exceptions turned off, a text that does not parse gives a discarded value, which the
  // first test below catches.
  json j = json::parse(text, nullptr, false);
  RunInfo r;
  std::string why;
  if (j.is_discarded() || !j.is_object()) {
    why = "it does not parse";
  } else if (records_version(j) != RECORDS_VERSION) {
    why = "records of version " + std::to_string(records_version(j)) + ", this grade reads version " +
          std::to_string(RECORDS_VERSION) + ": grade again";
  } else if (!j.contains("settings") || !j.contains("tests") || !j["tests"].is_array() ||
             !j.contains("submissions") || !j["submissions"].is_array()) {
    // The shape is checked here because the loops below index j directly, and operator[] would
    // quietly add a key that is absent.
    why = "no settings, tests or submissions";
  } else {
    bool ok = fields_of_json(j, RUN_INFO_FIELDS, &r, &why);
    for (const SettingsField& f : SETTINGS_FIELDS) {
      if (!ok) break;
      auto at = j["settings"].find(f.field.key);
      // Presence is not consulted: each setting must be there, since two gradings can be compared
      // only when all of their settings are known.
      ok = at != j["settings"].end() && set_from_json(r.settings, f.field, *at);
      if (!ok) why = std::string("a bad setting ") + f.field.key;
    }
    for (const json& t : j["tests"]) {
      if (!ok) break;
      TestInfo test;
      // Numbers start at 1 and follow the array, so the order of the tests in the file must not be
      // changed.
      test.number = static_cast<int>(r.tests.size()) + 1;
      ok = test.number <= TEST_CAPACITY && t.is_object() && fields_of_json(t, TEST_INFO_FIELDS, &test, &why);
      if (test.number > TEST_CAPACITY) why = "more than " + std::to_string(TEST_CAPACITY) + " tests";
      // The remainder keeps the index inside the table even for the one test too many, whose
      // record is then refused.
      test.character = TEST_CHARACTERS[(test.number - 1) % TEST_CAPACITY];
      r.tests.push_back(test);
    }
    for (const json& s : j["submissions"]) {
      if (!ok) break;
      ok = s.is_string();
      if (ok) r.submissions.push_back(s.get<std::string>());
      else why = "a submission that is not a name";
    }
    if (ok && r.tests.empty()) why = "no tests";
  }
  if (!why.empty()) {
    *error = path + ": not a record of this grade: " + why;
    return false;
  }
  *info = r;
  return true;
}

// ---------------------------------------------------------------------------
// submission.json and the fingerprint
// ---------------------------------------------------------------------------

std::string submission_fingerprint(const Settings& st, const std::string& source_hash,
                                   const std::string& language_row, const std::string& version) {
  // The zero bytes keep the parts apart; without them "ab" with "c" would hash the same as "a"
  // with "bc". With RECORDS_VERSION among the parts, a new version changes every fingerprint.
  return content_hash(settings_json(st).dump() + '\0' + source_hash + '\0' +
                      std::to_string(RECORDS_VERSION) + '\0' + language_row + '\0' + version);
}

std::string program_fingerprint(const std::string& task, const std::string& source_hash,
                                const std::string& language_row, const std::string& version) {
  // The other settings stay at their defaults, so the fingerprint of a program does not move with
  // the time or memory limit. A changed default in Settings does move it.
  Settings only_task;
  only_task.task = task;
  return submission_fingerprint(only_task, source_hash, language_row, version);
}

std::string run_fingerprint(const std::string& program, const std::string& input_hash,
                            const std::string& run_settings) {
  // The word in front keeps a run's hash apart from an evaluation's over the same parts. The zero
  // byte comes as a std::string because a literal "run\0" would be cut at the zero when converted.
  return content_hash("run" + std::string(1, '\0') + program + '\0' + input_hash + '\0' + run_settings);
}

// Builds on the run's fingerprint, so whatever changes that changes this one too; a new reference
// changes only this one.
std::string evaluation_fingerprint(const std::string& run, const std::string& reference_hash) {
  return content_hash("evaluation" + std::string(1, '\0') + run + '\0' + reference_hash);
}

// The text is exact to the letter: where it goes into run_fingerprint, even a changed label or
// space gives other fingerprints.
std::string run_settings_text(std::int32_t limit, std::int64_t memory_mib, std::int64_t file_size_mib,
                              std::int64_t stack_mib, bool sandbox, int rerun_band, bool strict_line_ends) {
  return "limit=" + std::to_string(limit) + " memory=" + std::to_string(memory_mib) +
         " file_size=" + std::to_string(file_size_mib) + " stack=" + std::to_string(stack_mib) +
         " sandbox=" + (sandbox ? "yes" : "no") + " rerun_band=" + std::to_string(rerun_band) +
         " strict_line_ends=" + (strict_line_ends ? "yes" : "no");
}

bool write_submission_record(const std::string& folder, const SubmissionRecord& s,
                             std::string* error) {
  json j = json::object();
  fields_json(s, SUBMISSION_FIELDS, &j);
  return write_file(folder + "/" + SUBMISSION_FILE, json_text(j), error);
}

// Gives no reason on failure, only false, and leaves *s as it was; a text that does not parse and
// a missing field look the same to the caller.
bool read_submission_record(const std::string& folder, SubmissionRecord* s) {
  json j = json::parse(read_whole(folder + "/" + SUBMISSION_FILE), nullptr, false);
  std::string why;
  SubmissionRecord r;
  if (j.is_discarded() || !j.is_object() || !fields_of_json(j, SUBMISSION_FIELDS, &r, &why))
    return false;
  *s = r;
  return true;
}

// ---------------------------------------------------------------------------
// The result table, the time stamp
// ---------------------------------------------------------------------------

bool read_result_table(const std::string& path, std::vector<std::vector<int>>* rows,
                       std::string* error) {
  std::string table;
  if (!read_file(path, &table, error)) return false;
  rows->clear();
  std::istringstream lines(table);
  // An empty line still adds an empty row, so the index of a row is always its line in the file,
  // counted from 0.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream numbers(line);
    std::vector<int> row;
    // Reading a line ends at the first thing that is not a number; what came before it is kept.
    for (int flag; numbers >> flag;) row.push_back(flag);
    rows->push_back(row);
  }
  return true;
}

// Flags count from 0 and tests from 1. A missing row or a short one gives 0, and so does a test of
// 0 or a negative flag, which the cast to an unsigned type turns into an index far past the end.
int table_flag(const std::vector<std::vector<int>>& rows, int flag, int test) {
  auto r = static_cast<std::size_t>(flag), t = static_cast<std::size_t>(test - 1);
  return r < rows.size() && t < rows[r].size() ? rows[r][t] : 0;
}

// The form is like 2001-02-03T04:05:06Z: 20 characters and the closing zero, well within the
// buffer.
std::string utc_now() {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm utc;
  // gmtime_r fills the local utc, where gmtime would use a buffer shared by all threads.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&now, &utc));
  return stamp;
}
