// The command line, read once into Options. Every option is one row of
// OPTIONS; the getopt_long tables, the range checks, the defaults and
// --help are made from the rows. Every refusal happens here, before
// anything runs, with one line and EXIT_USAGE.
#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <variant>

#include "fail.h"
#include "fdio.h"
#include "kit_version.h"
#include "locate.h"
#include "options.h"
#include "report/report.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The schema
// ---------------------------------------------------------------------------

// What the command line names but does not settle: paths that are looked
// up or checked once everything is read.
struct Given {
  // Order matters here. For a grading the first entry is the task and the rest are submissions;
  // for grade report each entry is a result folder.
  std::vector<std::string> positional;
  std::string tests, out, evaluator, bwrap, languages, resume, expected;
};

// What an option takes. The bash completion offers folders for a DIR,
// files for a FILE or PATH and users for a NAME (from --help).
enum class Value : std::uint8_t { none, number, text };
// The numeric value indexes GROUP_HEADINGS, and help_text prints the groups in this order, so a
// new group needs its heading at the same position there.
enum class Group : std::uint8_t { run, verdicts, hosts, settings };
// help and version end the program inside read_arguments, so their rows never reach set() and can
// leave the target empty.
enum class Action : std::uint8_t { set, help, version };

using Target = std::variant<std::monostate, bool Options::*, int Options::*, std::int64_t Options::*,
                            std::string Options::*, std::string Given::*>;

// The target's type decides how the value is stored, and low and high are read only for the two
// integer targets. The last three members have defaults, so a row names them only where it
// differs.
struct OptionRow {
  const char* name;
  char letter;               // 0: none
  Value value;
  const char* value_name;    // "TENTHS"
  Target target;
  std::int64_t low, high;    // of a number
  const char* initial;       // the default, shown in --help; nullptr: none or said in the help
  const char* help;
  Group group;
  bool report = false;       // also an option of grade report
  bool flag = true;          // what a flag sets
  Action action = Action::set;
};

// The order of rows within a group is their order in --help. A row's index also makes its getopt
// id when it has no letter, so letters must be unique but rows can be moved freely. Rows with
// report set are the only ones grade report accepts.
const OptionRow OPTIONS[] = {
    {"tests", 0, Value::text, "DIR", &Given::tests, 0, 0, nullptr,
     "the tests <TASK><c>.BE and references <TASK><c>.KI (default: the bundled set, in "
     "../share/" KIT_NAME "/data/TASK from grade's folder)",
     Group::run},
    {"limit", 'l', Value::number, "TENTHS", &Options::limit, 1, 36000, "10",
     "CPU time limit in tenths of a second", Group::run},
    {"memory", 'm', Value::number, "MIB", &Options::memory_mib, 4, 1 << 20, "256",
     "memory of each box in MiB, of each process where there are no control groups", Group::run},
    {"jobs", 'j', Value::number, "N", &Options::jobs, 1, 1024, "1",
     "run N boxes at once, each on a core of its own", Group::run},
    {"out", 'o', Value::text, "DIR", &Given::out, 0, 0, nullptr,
     "output folder (default: a new one named after the task and the time, in grade-results/ of "
     "the current directory); of grade report, the folder of the merged results",
     Group::run, true},
    {"strict-line-ends", 0, Value::none, nullptr, &Options::strict_line_ends, 0, 0, nullptr,
     "hand input and output over without line-end translation", Group::run},
    {"languages", 0, Value::text, "FILE", &Given::languages, 0, 0, nullptr,
     "the language table (default: the one shipped with grade)", Group::run},
    {"languages-list", 0, Value::none, nullptr, &Options::languages_list, 0, 0, nullptr,
     "print the language table and which tools are present", Group::run},
    {"resume", 0, Value::text, "DIR", &Given::resume, 0, 0, nullptr,
     "continue in the output folder of an earlier run: a run whose program, input and settings are "
     "unchanged is kept; a changed reference is evaluated again without running",
     Group::run},
    {"only-tests", 0, Value::text, "TESTS", &Options::only_tests, 0, 0, nullptr,
     "with --resume, run again only on these tests (6,9: test characters 1-9 a-f); the others "
     "keep their earlier runs",
     Group::run},
    {"verbose", 'v', Value::none, nullptr, &Options::verbose, 0, 0, nullptr,
     "print every submission's table (default: up to 3)", Group::run},
    {"quiet", 'q', Value::none, nullptr, &Options::quiet, 0, 0, nullptr,
     "print the scoreboard alone", Group::run, true},

    {"expected", 0, Value::text, "FILE", &Given::expected, 0, 0, nullptr,
     "of grade report: the submissions that must have results, one name a line; any that none of "
     "the folders holds is named, and the exit code is 113",
     Group::run, true},
    {"check-environment", 0, Value::none, nullptr, &Options::check_environment, 0, 0, nullptr,
     "print what makes CPU times unreliable here (frequency scaling, turbo, SMT, swap, huge "
     "pages) and what to change",
     Group::run},

    {"runtime-errors-fail", 0, Value::none, nullptr, &Options::runtime_errors_fail, 0, 0, nullptr,
     "a run that exited non-zero, was killed by a signal or hit the output limit earns nothing, "
     "whatever its output",
     Group::verdicts},
    {"rerun-band", 0, Value::number, "PERCENT", &Options::rerun_band, 0, 50, "10",
     "a run whose CPU time lands within this share of the limit, either side, runs up to two more "
     "times and is judged on its fastest (0: never)",
     Group::verdicts},
    {"keep-outputs", 0, Value::none, nullptr, &Options::keep_outputs, 0, 0, nullptr,
     "keep outputs whole (default: cut to their first 1 MiB after evaluation)", Group::verdicts},
    {"keep-programs", 0, Value::none, nullptr, &Options::keep_programs, 0, 0, nullptr,
     "keep each submission's compiled program in the output folder (default: removed after "
     "evaluation)",
     Group::verdicts},
    {"no-check-tests", 0, Value::none, nullptr, &Options::check_tests, 0, 0, nullptr,
     "skip the check of the test set before the first run", Group::verdicts, false, false},
    {"own-references", 0, Value::none, nullptr, &Options::own_references, 0, 0, nullptr,
     "take the references as the organiser's own: the check does not compare them with the kit's "
     "solution's answers",
     Group::verdicts},

    {"sshlogin", 0, Value::text, "HOSTS", &Options::sshlogin, 0, 0, nullptr,
     "spread the grading over ssh hosts with GNU parallel, one job per submission (2/judge1,"
     "2/judge2: two jobs at once on each); the results come back into one --out folder",
     Group::hosts},
    {"sshloginfile", 0, Value::text, "FILE", &Options::sshloginfile, 0, 0, nullptr,
     "the hosts from a file, one a line", Group::hosts},
    {"retries", 0, Value::number, "N", &Options::retries, 1, 99, "3",
     "times a job that failed on a host runs again on another", Group::hosts},

    {"file-size", 0, Value::number, "MIB", &Options::file_size_mib, 1, 4096, "64",
     "largest file a run may write", Group::settings},
    {"stack", 0, Value::number, "MIB", &Options::stack_mib, 1, 1 << 20, nullptr,
     "stack limit of a run (default: the memory limit in a control group, else 8)",
     Group::settings},
    {"cgroup-root", 0, Value::text, "DIR", &Options::cgroup_root, 0, 0, nullptr,
     "a delegated control group to make the boxes' groups in (default: below the group grade "
     "runs in)",
     Group::settings},
    {"user", 0, Value::text, "NAME", &Options::user, 0, 0, "nobody",
     "the user that runs the boxes when grade runs as root; with --jobs N, boxes 2..N run as the "
     "user ids from --slot-uids on",
     Group::settings},
    {"slot-uids", 0, Value::number, "FIRST", &Options::slot_uid_base, 1, 4000000000LL, "1900000000",
     "first user id of boxes 2..N", Group::settings},
    {"evaluator", 0, Value::text, "PATH", &Given::evaluator, 0, 0, nullptr,
     "the evaluator program (default: the task's evaluator beside grade)", Group::settings},
    {"bwrap", 0, Value::text, "PATH", &Given::bwrap, 0, 0, nullptr,
     "the bubblewrap program (default: bwrap on the PATH)", Group::settings},
    {"no-sandbox", 0, Value::none, nullptr, &Options::no_sandbox, 0, 0, nullptr,
     "run with the resource limits only, without isolation", Group::settings},
    {"require-cgroups", 0, Value::none, nullptr, &Options::require_cgroups, 0, 0, nullptr,
     "refuse to grade where the boxes cannot have control groups, which alone bound a box's "
     "total memory, the CPU of its reaped children and its cores",
     Group::settings},
    {"help", 'h', Value::none, nullptr, {}, 0, 0, nullptr, "this text", Group::settings, true, true,
     Action::help},
    {"version", 0, Value::none, nullptr, {}, 0, 0, nullptr, "grade's version", Group::settings,
     false, true, Action::version},
};

// One entry per Group, in the enum's order. The null first entry leaves the run options without a
// heading, directly below the introduction.
const char* const GROUP_HEADINGS[] = {nullptr, "Verdicts and outputs:", "Several machines:", "Settings:"};

// Where the help of an option starts, and the width it is wrapped to.
constexpr std::size_t HELP_COLUMN = 23;
// With the indent taken off, a wrapped line holds 79 - 23 = 56 characters of help text.
constexpr std::size_t HELP_WIDTH = 79;

// getopt_long's id of a row without a letter.
constexpr int FIRST_LONG_ID = 256;

// Does not return, so the checks below go on without an else and can rely on what they tested.
[[noreturn]] void refuse(const std::string& text) { fatal(EXIT_USAGE, text); }

// The long form names the option in range refusals even when the user typed the letter: "-l 0" is
// answered with "--limit must be 1 or more, not 0".
std::string dashed(const OptionRow& row) { return std::string("--") + row.name; }

// A whole decimal number within the row's range, or a refusal naming the
// option and the range.
std::int64_t number_of(const OptionRow& row, const std::string& text) {
  // Exactly one leading minus is skipped: "-5" gives 1, while "5" and "--5" give 0, and the second
  // minus form then fails the digit test. Accepting the sign lets "-5" be refused for its range
  // instead of as no number.
  std::size_t digits = text.find_first_not_of('-') == 1 ? 1 : 0;
  // At least one and at most 18 digits. An empty text, a lone "-", a leading "+" or space and a
  // trailing unit such as "10s" are all refused here.
  if (text.size() <= digits || text.size() > digits + 18 ||
      text.find_first_not_of("0123456789", digits) != std::string::npos)
    refuse(dashed(row) + ": not a number: \"" + text + "\"");
  // Cannot throw: the text is known to be digits with an optional minus, and 18 digits stay below
  // the 64-bit maximum of about 9.2 x 10^18.
  std::int64_t value = std::stoll(text);
  if (value < row.low) refuse(dashed(row) + " must be " + std::to_string(row.low) + " or more, not " + text);
  if (value > row.high) refuse(dashed(row) + " must be at most " + std::to_string(row.high) + ", not " + text);
  return value;
}

// Stores one value where the row's target points, in Options or in Given. The command line and the
// built-in defaults both pass through here, so both meet the same range check. A repeated option
// simply overwrites the earlier value.
void set(const OptionRow& row, const std::string& value, Options& o, Given& g) {
  // The visitor is compiled once for each type in Target, and if constexpr keeps only the
  // assignment that fits. An empty target matches no branch and stores nothing.
  std::visit(
      [&](auto target) {
        using T = decltype(target);
        // A flag ignores the value and stores the row's own setting, which is how --no-check-tests
        // turns check_tests to false. The cast for int targets loses nothing, because number_of
        // has already held the value to the row's range and those ranges fit an int.
        if constexpr (std::is_same_v<T, bool Options::*>) o.*target = row.flag;
        else if constexpr (std::is_same_v<T, int Options::*>) o.*target = static_cast<int>(number_of(row, value));
        else if constexpr (std::is_same_v<T, std::int64_t Options::*>) o.*target = number_of(row, value);
        else if constexpr (std::is_same_v<T, std::string Options::*>) o.*target = value;
        else if constexpr (std::is_same_v<T, std::string Given::*>) g.*target = value;
      },
      row.target);
}

// The option as the user wrote it, for a refusal: "--limit" of
// "--limit=x", or "-j" of "-j".
std::string written(char** argv, int index, int short_letter) {
  // Index 0 is the program's name and argv[argc] is null, so neither is taken for an option.
  std::string arg = index > 0 && argv[index] ? argv[index] : "";
  // Without an "=" find returns npos and substr keeps the whole word.
  if (arg.rfind("--", 0) == 0) return arg.substr(0, arg.find('='));
  // Ids from FIRST_LONG_ID on belong to rows without a letter, so only a smaller one is printed as
  // a letter. In a bundle such as "-vj" this names "-j" alone, not the whole word.
  if (short_letter > 0 && short_letter < FIRST_LONG_ID) return std::string("-") + static_cast<char>(short_letter);
  return arg;
}

// Every option of the command (grade, or grade report from argv[2]) into
// Options or Given; a refusal for anything unknown. getopt_long reads them
// in any order among the positional arguments, as "--name value",
// "--name=value", "-x value" or "-xvalue".
void read_arguments(int argc, char** argv, bool report, Options& o, Given& g) {
  std::vector<struct option> longs;
  // The leading ":" makes a missing value come back as ':' instead of a
  // message from getopt itself, so that every refusal has grade's one form.
  std::string shorts = ":";
  // Builds both getopt tables from the rows. For grade the short string becomes ":l:m:j:o:vqh",
  // for grade report ":o:qh".
  for (std::size_t i = 0; i < std::size(OPTIONS); ++i) {
    const OptionRow& row = OPTIONS[i];
    // An option left out here is unknown to getopt, so "grade report --limit 5" ends in the
    // unknown option refusal below.
    if (report && !row.report) continue;
    // The index counts every row, skipped ones included, so the id is the same for both commands
    // and the lookup below can search the full table. The row "languages" at index 6 gets 262,
    // which no letter can equal.
    int id = row.letter ? row.letter : FIRST_LONG_ID + static_cast<int>(i);
    longs.push_back({row.name, row.value == Value::none ? no_argument : required_argument, nullptr, id});
    if (row.letter) shorts += std::string(1, row.letter) + (row.value == Value::none ? "" : ":");
  }
  // getopt_long finds the end of the table by this all-zero entry.
  longs.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;
  // Starts after the program's name, or after "grade report".
  optind = report ? 2 : 1;
  for (;;) {
    // Kept because getopt_long moves optind on, and a refusal has to find the word that was just
    // read.
    int before = optind;
    int id = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    // Reached at the end of the words or after a bare "--", which lets a submission's name begin
    // with a dash.
    if (id == -1) break;
    // A short option bundled in one word ("-j4") leaves optind where it was.
    int at = optind > before ? optind - 1 : before;
    // optopt then holds the id of the option that lacks its value: a letter, or a number from
    // FIRST_LONG_ID on, which written() turns back into the word the user typed.
    if (id == ':') refuse(written(argv, at, optopt) + ": needs a value");
    const OptionRow* row = nullptr;
    // Repeats the id rule used when the tables were built; the two must stay alike. getopt's '?'
    // for an error matches no row and leaves the pointer null.
    for (std::size_t i = 0; i < std::size(OPTIONS); ++i)
      if (id == (OPTIONS[i].letter ? OPTIONS[i].letter : FIRST_LONG_ID + static_cast<int>(i))) row = &OPTIONS[i];
    if (!row) {
      // getopt_long sets optopt to the option's id when a long option that
      // takes no value was given one, and to 0 when it knows no such option.
      std::string name = written(argv, at, optopt);
      // "--verbose=1" comes here with optopt 'v' and is refused as taking no value; "--foo=1" has
      // optopt 0 and falls through to the unknown option.
      if (optopt != 0 && argv[at] && std::strchr(argv[at], '=')) refuse(name + ": takes no value");
      refuse("unknown option " + name + (report ? " of grade report" : "") + " (see grade --help)");
    }
    // Acts as soon as it is met, so options before it have been checked and later ones are not
    // read: "--limit 0 --help" is a refusal, "--help --limit 0" prints the help.
    if (row->action == Action::help) {
      std::fputs(help_text().c_str(), stdout);
      std::exit(0);
    }
    if (row->action == Action::version) {
      std::fputs(version_text().c_str(), stdout);
      std::exit(0);
    }
    set(*row, optarg ? optarg : "", o, g);
  }
  // getopt_long has by now moved the positional words behind the options, in their own order, so
  // everything from optind on is one of them.
  for (int i = optind; i < argc; ++i) g.positional.push_back(argv[i]);
}

// `text` wrapped to HELP_WIDTH, every line but the first indented to HELP_COLUMN.
std::string wrapped(const std::string& text) {
  // out holds the finished lines, line the one being filled, without its indent.
  std::string out, line;
  std::size_t column = HELP_COLUMN;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    // The 1 is the space before the word. A word is never split, so one longer than the width
    // stands on a line of its own and overruns it.
    if (!line.empty() && column + line.size() + 1 + word.size() > HELP_WIDTH) {
      // A line that starts with an option would read as that option's entry.
      std::size_t last = line.rfind(' ');
      // Takes the last word down together with the option: a line ending in "with" before
      // "--resume," breaks in front of "with". If the line holds a single word there is nothing to
      // carry, and the option starts the next line after all.
      std::string carried = word[0] == '-' && last != std::string::npos ? line.substr(last + 1) : "";
      if (!carried.empty()) line.resize(last);
      out += line + "\n" + std::string(HELP_COLUMN, ' ');
      line = carried;
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return out + line + "\n";
}

std::string help_line(const OptionRow& row) {
  // For the limit this gives "  -l, --limit TENTHS", 20 characters, which the next step pads with
  // three spaces.
  std::string label = std::string("  ") + (row.letter ? std::string("-") + row.letter + ", " : "") +
                      dashed(row) + (row.value_name ? std::string(" ") + row.value_name : "");
  // At least two spaces always part label and text. "  --runtime-errors-fail" already fills 23
  // columns, so its text starts at column 25 instead.
  label += label.size() + 2 > HELP_COLUMN ? std::string(2, ' ') : std::string(HELP_COLUMN - label.size(), ' ');
  std::string text = row.help;
  if (row.initial) text += std::string(" (default ") + row.initial + ")";
  return label + wrapped(text);
}

// Standard output is a terminal that shows colour: not when NO_COLOR is set
// or TERM is dumb.
bool colour_terminal(bool terminal) {
  // An unset TERM does not prevent colour, and NO_COLOR counts as soon as it exists, even with an
  // empty value.
  const char* term = std::getenv("TERM");
  return terminal && std::getenv("NO_COLOR") == nullptr && !(term && std::strcmp(term, "dumb") == 0);
}

// A folder grade may write its results into: missing, or an empty folder.
void check_new_folder(const std::string& given, const std::string& path, const std::string& more = "") {
  // Passed to each call so that a file system error gives a result instead of an exception.
  std::error_code e;
  if (!fs::exists(path, e)) return;
  if (!fs::is_directory(path, e)) refuse("output folder " + given + " is a file, not a folder");
  // The caller can add a hint in more; choose_output uses it to point to --resume.
  if (!fs::is_empty(path, e)) refuse("output folder " + path + " exists and is not empty" + more);
}

// ---------------------------------------------------------------------------
// What the options name, looked up and checked
// ---------------------------------------------------------------------------

// The language table, which decides what each submission is.
void locate_language_table(const Given& g, Options& o) {
  std::error_code e;
  std::string languages = g.languages, error;
  // A table given with --languages skips the search; either way the result must be a regular file.
  if (languages.empty() && !find_language_table(&languages, &error)) refuse(error);
  if (!fs::is_regular_file(languages, e)) refuse("language table " + languages + " does not exist");
  o.languages = fs::absolute(languages).string();
}

// The task and the submissions, which must exist; what each is, the
// language table decides (submissions.cpp).
void check_submissions(const Given& g, Options& o) {
  if (g.positional.empty()) refuse("no task given (see grade --help)");
  // The pointer stays null for an unknown name. Later steps dereference o.task without a test, so
  // this function must run before them.
  o.task = find_task(g.positional[0]);
  if (!o.task) refuse("unknown task \"" + g.positional[0] + "\": " + task_names());
  if (g.positional.size() < 2) refuse("no submission given (see grade --help)");
  for (std::size_t i = 1; i < g.positional.size(); ++i) {
    std::error_code e;
    if (!fs::exists(g.positional[i], e)) refuse("submission " + g.positional[i] + " does not exist");
    // Kept as typed and in order; folders are not expanded here.
    o.submissions.push_back(g.positional[i]);
  }
}

// The test folder and the evaluator: as given, else those the kit ships;
// the solution that proves the references, where the check needs it.
void find_tests_and_evaluator(const Given& g, Options& o) {
  std::error_code e;
  std::string tests = g.tests, evaluator = g.evaluator, solution, error;
  if (tests.empty() && !find_test_folder(*o.task, &tests, &error)) refuse(error);
  if (!fs::is_directory(tests, e)) refuse("test folder " + tests + " does not exist");
  // canonical resolves symbolic links and needs an existing path, so it comes after the check.
  o.tests = fs::canonical(tests, e).string();
  if (evaluator.empty() && !find_evaluator(*o.task, &evaluator, &error)) refuse(error);
  if (!is_executable_file(evaluator)) refuse("evaluator " + evaluator + " is not an executable file");
  o.evaluator = fs::canonical(evaluator, e).string();
  // The solution is looked up only when the test set is checked and its references are to be
  // compared. With --no-check-tests or --own-references a missing solution is no error and the
  // field stays empty.
  if (o.check_tests && !o.own_references) {
    if (!find_solution(*o.task, &solution, &error)) refuse(error);
    o.solution = fs::canonical(solution, e).string();
  }
}

// What the boxes need: the user, the control group, bubblewrap, the cores.
void check_sandbox(const Given& g, Options& o) {
  std::error_code e;
  if (!o.cgroup_root.empty()) {
    if (!fs::is_directory(o.cgroup_root, e)) refuse("--cgroup-root " + o.cgroup_root + " is not a folder");
    o.cgroup_root = fs::canonical(o.cgroup_root, e).string();
  }
  // The default is "nobody", so an empty name can only come from the command line.
  if (o.user.empty() || o.user.size() > 32) refuse("--user: not a user name or id");
  if (!o.no_sandbox) {
    // Skipped as a whole with --no-sandbox, which leaves o.bwrap empty even if --bwrap was given.
    o.bwrap = find_program(g.bwrap.empty() ? "bwrap" : g.bwrap);
    // Ends with EXIT_SYSTEM, unlike the refusals around it, which end with EXIT_USAGE.
    if (o.bwrap.empty())
      fatal(EXIT_SYSTEM,
            "bubblewrap (bwrap) is needed for the sandbox and was not found; install it "
            "with \"apt-get install bubblewrap\", or run with --no-sandbox (limits only, "
            "no isolation)");
  }
  cpu_set_t allowed;
  // Counts the cores this process may be scheduled on, which can be fewer than the machine has:
  // limited to 4 of 16 cores, --jobs 5 is refused. If the query fails the count is 1 and only
  // --jobs 1 passes.
  int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  if (o.jobs > cores)
    refuse("--jobs " + std::to_string(o.jobs) + " exceeds the " + std::to_string(cores) +
           " cores this process may use");
}

// Only chooses the name; the folder is made later. The time has a resolution of one second, so
// when the name is already there the loop tries -2, -3 and so on until one is free.
std::string default_out(const Task& task) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  std::string base = fs::absolute(std::string(RESULTS_FOLDER) + "/" + task.name + "-" + stamp).string();
  std::string name = base;
  for (int n = 2; fs::exists(name); ++n) name = base + "-" + std::to_string(n);
  return name;
}

// The output folder: new or empty, or with --resume an earlier run's; and
// how standard output is shown.
void choose_output(const Given& g, Options& o) {
  std::error_code e;
  if (o.verbose && o.quiet) refuse("--verbose and --quiet exclude each other");
  if (!g.resume.empty()) {
    // Naming the same folder with both options is allowed. The paths are compared as written, made
    // absolute, without resolving links.
    if (!g.out.empty() && fs::absolute(g.out) != fs::absolute(g.resume))
      refuse("--resume " + g.resume + " and --out " + g.out + " name two folders");
    o.resume = true;
    o.out = fs::absolute(g.resume).string();
    // The run file is what shows that the folder holds an earlier grading to continue.
    if (!fs::exists(o.out + "/" + RUN_FILE, e))
      refuse("--resume: " + o.out + " holds no " + RUN_FILE + " of an earlier run");
    // Reduces the list to bare test characters: "6,9" becomes "69". It is collected apart from
    // o.only_tests, so that a refusal in the loop can still quote the user's own text.
    std::string only;
    for (char c : o.only_tests) {
      if (c == ',') continue;
      if (std::strchr(TEST_CHARACTERS, c) == nullptr)
        refuse("--only-tests " + o.only_tests + ": not a list of test characters (1-9, a-f)");
      only += c;
    }
    o.only_tests = only;
  } else if (!o.only_tests.empty()) {
    refuse("--only-tests narrows a --resume");
  } else if (g.out.empty()) {
    // Needs o.task, so check_submissions has to come first.
    o.out = default_out(*o.task);
  } else {
    o.out = fs::absolute(g.out).string();
    check_new_folder(g.out, o.out,
                     fs::exists(o.out + "/" + RUN_FILE, e) ? " (--resume " + g.out + " continues the grading there)" : "");
  }
  // Set for new and resumed gradings alike; colour is never on without a terminal.
  o.terminal = isatty(STDOUT_FILENO) == 1;
  o.colour = colour_terminal(o.terminal);
}

}  // namespace

std::string version_text() {
  std::string text = "grade (" KIT_NAME ") " KIT_VERSION;
  // The kit macros must be string literals, as they are joined with their neighbours at compile
  // time. Whether a commit is shown is decided at run time by its first character.
  if (KIT_COMMIT[0] != '\0') text += ", git " KIT_COMMIT;
  return text + "\n";
}

std::string help_text() {
  std::string text =
      "usage: grade limits TASK SOLUTION... [--slow SOLUTION...]\n"
      "       grade TASK SUBMISSION... [OPTION...]\n"
      "       grade --languages-list [--languages FILE]\n"
      "       grade --check-environment\n"
      "       grade report DIR... --out DIR [-q]\n"
      "\n"
      "First choose the limit: grade limits runs the accepted SOLUTIONs and the kit's\n"
      "own solution several times on every test and suggests --limit (the slowest\n"
      "accepted run x 2, rounded up to a tenth) and each language's time_factor; every\n"
      "--slow SOLUTION must run out at 1.5 x the limit (grade limits --help).\n"
      "\n"
      "Runs each SUBMISSION (a source in a language of the language table, compiled\n"
      "first, or an executable file or #! script; a folder stands for the files in\n"
      "it) on every test of TASK in a sandbox, runs the task's evaluator on the\n"
      "results and prints the verdicts.\n"
      "TASK is " + task_names() + ".\n"
      "\n"
      "grade report reads result folders of one task (from several machines, say),\n"
      "prints their merged scoreboard and writes results.csv, results.json and\n"
      "results.html for them into its --out folder.\n";
  // Goes through the whole table once per group, so rows need not be sorted by group.
  for (std::size_t group = 0; group < std::size(GROUP_HEADINGS); ++group) {
    text += "\n";
    if (GROUP_HEADINGS[group]) text += std::string(GROUP_HEADINGS[group]) + "\n";
    for (const OptionRow& row : OPTIONS)
      if (static_cast<std::size_t>(row.group) == group) text += help_line(row);
  }
  return text;
}

// The names point into the static table, so they stay valid for the whole run.
std::vector<OptionName> option_names() {
  std::vector<OptionName> names;
  for (const OptionRow& row : OPTIONS) names.push_back({row.name, row.letter, row.report});
  return names;
}

// Defaults are parsed from the same text that --help shows, so the two cannot differ, and a
// default outside its row's range would be refused at every start. Rows without one keep the
// member initialisers in Options, such as 0 for stack_mib.
Options default_options() {
  Options o;
  Given unused;
  for (const OptionRow& row : OPTIONS)
    if (row.initial) set(row, row.initial, o, unused);
  return o;
}

// The order of steps is fixed: the defaults first, so that the command line overrides them; then
// the task, which the lookup of tests and the default output name depend on. The first failing
// check ends the program.
Options read_options(int argc, char** argv) {
  Options o = default_options();
  Given g;
  read_arguments(argc, argv, false, o, g);
  locate_language_table(g, o);
  // These two modes need no task or submission. The language table is settled by now, but the
  // fields below it are unchecked, and the caller must not grade with them.
  if (o.languages_list || o.check_environment) return o;
  check_submissions(g, o);
  find_tests_and_evaluator(g, o);
  check_sandbox(g, o);
  choose_output(g, o);
  return o;
}

// Starts from a plain Options, not from the defaults, because of its fields only quiet is used
// afterwards. The output folder and the list of expected names arrive through Given.
ReportOptions read_report_options(int argc, char** argv) {
  Options o;
  Given g;
  read_arguments(argc, argv, true, o, g);
  ReportOptions r;
  std::error_code e;
  for (const std::string& folder : g.positional) {
    if (!fs::exists(folder + "/" + RUN_FILE, e))
      refuse("report: " + folder + " is no output folder of grade (it holds no " + RUN_FILE + ")");
    // Resolved to the real path, which exists because its run file was just found.
    r.folders.push_back(fs::canonical(folder, e).string());
  }
  if (r.folders.empty()) refuse("report: no result folder given (see grade --help)");
  if (g.out.empty()) refuse("report: --out DIR is needed");
  r.out = fs::absolute(g.out).string();
  // equivalent compares the folders themselves, so another spelling or a symbolic link is
  // recognised too; it needs both to exist, hence the test before it. Done ahead of
  // check_new_folder, which would refuse such a folder merely as not empty.
  for (const std::string& f : r.folders)
    if (fs::exists(r.out, e) && fs::equivalent(f, r.out, e))
      refuse("report: --out " + g.out + " is one of the folders read");
  check_new_folder(g.out, r.out);
  r.quiet = o.quiet;
  if (!g.expected.empty()) {
    bool ok;
    std::string list = read_whole(g.expected, &ok);
    if (!ok) refuse("report: --expected " + g.expected + " cannot be read");
    // Reads one name a line. The last line counts without a line end, empty lines are skipped, and
    // a carriage return left by a Windows line end is cut off, since it would otherwise become
    // part of the name.
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find('\n', at);
      if (end == std::string::npos) end = list.size();
      std::string name = list.substr(at, end - at);
      if (!name.empty() && name.back() == '\r') name.pop_back();
      if (!name.empty()) r.expected.push_back(name);
      at = end + 1;
    }
  }
  r.colour = colour_terminal(isatty(STDOUT_FILENO) == 1);
  return r;
}
