// The command line, read once into Options. Every refusal happens here,
// before anything runs, with one line and EXIT_USAGE.
#include <getopt.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "fail.h"
#include "kit_version.h"
#include "options.h"
#include "run/languages.h"

namespace fs = std::filesystem;

static const Task TASKS[] = {
    {"darabol", "DARABOL", "darabol.be", "darabol.ki", "darabol_ert", 2},
    {"harom", "HAROM", "harom.be", "harom.ki", "harom_ert", 1},
};

const Task* find_task(const std::string& name) {
  for (const Task& t : TASKS)
    if (name == t.name) return &t;
  return nullptr;
}

static const char USAGE[] =
    "usage: grade TASK SUBMISSION... [--tests DIR] [-l|--limit TENTHS] [-m|--memory MIB]\n"
    "             [-j|--jobs N] [-o|--out DIR | --resume DIR] [--strict-line-ends]\n"
    "             [--languages FILE]\n"
    "       grade --languages-list [--languages FILE]\n"
    "       grade report DIR... --out DIR\n"
    "\n"
    "Runs each SUBMISSION (a source in a language of the language table, compiled\n"
    "first, or an executable file or #! script; a folder stands for the files in\n"
    "it) on every test of TASK (darabol or harom) in a sandbox, runs the task's\n"
    "evaluator on the results and prints the verdicts.\n"
    "\n"
    "  --tests DIR          the tests <TASK><c>.BE and references <TASK><c>.KI\n"
    "                       (default: the bundled set, in ../share/" KIT_NAME "/data/TASK\n"
    "                       from grade's folder)\n"
    "  -l, --limit TENTHS   CPU time limit in tenths of a second (default 10)\n"
    "  -m, --memory MIB     memory of each box in MiB (of each process where there\n"
    "                       are no control groups; default 256)\n"
    "  -j, --jobs N         run N boxes at once, each on a core of its own (default 1)\n"
    "  -o, --out DIR        output folder (default: a new one named after the task\n"
    "                       and the time, in grade-results/ of the current directory)\n"
    "  --strict-line-ends   hand input and output over without line-end translation\n"
    "  --languages FILE     the language table (default: the one shipped with grade)\n"
    "  --languages-list     print the language table and which tools are present\n"
    "  --resume DIR         continue in the output folder of an interrupted run:\n"
    "                       submissions already graded there the same way are kept\n"
    "  -v, --verbose        print every submission's table (default: up to 3)\n"
    "  -q, --quiet          print the scoreboard alone\n"
    "\n"
    "Verdicts and outputs:\n"
    "  --runtime-errors-fail  right flags with an exit code, a signal or the output\n"
    "                       limit count as crashed or output limit, not accepted\n"
    "  --keep-outputs       keep outputs whole (default: cut to their first 1 MiB\n"
    "                       after evaluation)\n"
    "  --no-check-tests     skip the check of the test set before the first run\n"
    "  --own-references     take the references as the organiser's own: the check\n"
    "                       does not compare them with the kit's solution's answers\n"
    "\n"
    "grade report reads result folders of one task (from several machines, say),\n"
    "prints their merged scoreboard and writes results.csv, results.json and\n"
    "results.html for them into its --out folder.\n"
    "\n"
    "Settings:\n"
    "  --file-size MIB      largest file a run may write (default 64)\n"
    "  --stack MIB          stack limit of a run (default: the memory limit in a\n"
    "                       control group, else 8)\n"
    "  --cgroup-root DIR    a delegated control group to make the boxes' groups in\n"
    "                       (default: below the group grade runs in)\n"
    "  --stack MIB          stack limit of a run (default: the memory limit in a\n"
    "                       control group, else 8)\n"
    "  --cgroup-root DIR    a delegated control group to make the boxes' groups in\n"
    "                       (default: below the group grade runs in)\n"
    "  --user NAME          the user that runs the boxes when grade runs as root\n"
    "                       (default nobody); with --jobs N, boxes 2..N run as the\n"
    "                       user ids from --slot-uids on\n"
    "  --slot-uids FIRST    first user id of boxes 2..N (default 1900000000)\n"
    "  --evaluator PATH     the evaluator program (default: the task's evaluator\n"
    "                       beside grade)\n"
    "  --bwrap PATH         the bubblewrap program (default: bwrap on the PATH)\n"
    "  --no-sandbox         run with the resource limits only, without isolation\n"
    "  -h, --help           this text\n"
    "  --version            grade's version\n";

std::string version_text() {
  std::string text = "grade (" KIT_NAME ") " KIT_VERSION;
  if (KIT_COMMIT[0] != '\0') text += ", git " KIT_COMMIT;
  return text + "\n";
}

[[noreturn]] static void refuse(const std::string& text) { fatal(EXIT_USAGE, text); }

// A whole decimal number within [low, high], or a refusal naming the option.
static std::int64_t number_of(const char* option, const std::string& text, std::int64_t low,
                              std::int64_t high) {
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    refuse(std::string(option) + ": not a number: \"" + text + "\"");
  std::int64_t value = std::stoll(text);
  if (value < low || value > high)
    refuse(std::string(option) + ": " + text + " is outside " + std::to_string(low) + " to " +
           std::to_string(high));
  return value;
}

static std::string own_folder() {
  std::error_code e;
  fs::path self = fs::read_symlink("/proc/self/exe", e);
  return e ? std::string() : self.parent_path().string();
}

static bool is_executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// `program` found on the PATH (or as given when it holds a "/"), resolved to
// its real file so that it is reachable inside the box's view of /usr.
static std::string find_program(const std::string& program) {
  std::error_code e;
  if (program.find('/') != std::string::npos)
    return is_executable_file(program) ? fs::canonical(program, e).string() : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && is_executable_file(candidate)) return fs::canonical(candidate, e).string();
    start = end + 1;
  }
  return {};
}

// ---- Where grade finds what the kit ships ----
// An installed grade finds its share folder from its own executable
// (<prefix>/bin/grade and <prefix>/share/<kit>), so a prefix or an unpacked
// package works wherever it lies. Only a grade that runs inside the build
// tree it was built in also looks where that build keeps things: a copy, or
// a moved tree, never reaches back into a tree that may be gone.

static std::string share_folder() {
  return fs::path(own_folder() + "/" GRADE_SHARE_FROM_BIN).lexically_normal().string();
}

static bool in_build_tree() {
  std::error_code e;
  fs::path build = fs::canonical(GRADE_BUILD_DIR, e);
  if (e) return false;
  fs::path rest = fs::path(own_folder()).lexically_relative(build);
  return !rest.empty() && *rest.begin() != "..";
}

enum class Found { folder, executable, file };

// The first of `candidates` that exists as `kind`, or a refusal that names
// every place searched.
static std::string first_found(const std::vector<std::string>& candidates, Found kind,
                               const std::string& what, const std::string& hint) {
  std::error_code e;
  std::string searched;
  for (const std::string& c : candidates) {
    if (kind == Found::folder ? fs::is_directory(c, e)
        : kind == Found::file ? fs::is_regular_file(c, e)
                              : is_executable_file(c))
      return c;
    searched += (searched.empty() ? "" : ", ") + c;
  }
  refuse(what + " not found; searched " + searched + " (" + hint + ")");
}

static std::string find_test_folder(const Task& task) {
  std::vector<std::string> candidates = {share_folder() + "/data/" + task.name};
  if (in_build_tree()) candidates.push_back(std::string(GRADE_DATA_DIR) + "/" + task.name);
  return first_found(candidates, Found::folder, std::string("test folder of ") + task.name,
                     "name one with --tests");
}

// The evaluators are installed beside grade, in bin/.
static std::string find_evaluator(const Task& task) {
  std::vector<std::string> candidates = {own_folder() + "/" + task.evaluator};
  if (in_build_tree())
    candidates.push_back(std::string(task.name) == "darabol" ? GRADE_DARABOL_ERT : GRADE_HAROM_ERT);
  return first_found(candidates, Found::executable, std::string("evaluator ") + task.evaluator,
                     "build it, or name it with --evaluator");
}

// The kit's solutions, named after their tasks, are installed beside grade.
static std::string find_solution(const Task& task) {
  std::vector<std::string> candidates = {own_folder() + "/" + task.name};
  if (in_build_tree())
    candidates.push_back(std::string(task.name) == "darabol" ? GRADE_DARABOL : GRADE_HAROM);
  return first_found(candidates, Found::executable, std::string("solution ") + task.name,
                     "build it, or say --own-references");
}

std::string find_language_table() {
  std::vector<std::string> candidates = {share_folder() + "/languages.toml"};
  if (in_build_tree()) candidates.push_back(GRADE_SOURCE_LANGUAGE_TABLE);
  return first_found(candidates, Found::file, "language table", "name one with --languages");
}

static std::string default_out(const Task& task) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  std::string base =
      fs::absolute(std::string(RESULTS_FOLDER) + "/" + task.name + "-" + stamp).string();
  std::string name = base;
  for (int n = 2; fs::exists(name); ++n) name = base + "-" + std::to_string(n);
  return name;
}

// Every option once: its long name, its short letter (or none) and whether
// it takes a value. getopt_long reads them in any order among the
// positional arguments, as "--name value", "--name=value", "-x value" or "-xvalue".
enum OptionId {
  opt_tests = 256,
  opt_file_size,
  opt_strict_line_ends,
  opt_no_sandbox,
  opt_user,
  opt_slot_uids,
  opt_evaluator,
  opt_bwrap,
  opt_languages,
  opt_languages_list,
  opt_version,
  opt_resume,
  opt_runtime_errors_fail,
  opt_keep_outputs,
  opt_no_check_tests,
  opt_own_references,
  opt_stack,
  opt_cgroup_root,
};

static const struct option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"tests", required_argument, nullptr, opt_tests},
    {"limit", required_argument, nullptr, 'l'},
    {"memory", required_argument, nullptr, 'm'},
    {"jobs", required_argument, nullptr, 'j'},
    {"out", required_argument, nullptr, 'o'},
    {"file-size", required_argument, nullptr, opt_file_size},
    {"strict-line-ends", no_argument, nullptr, opt_strict_line_ends},
    {"no-sandbox", no_argument, nullptr, opt_no_sandbox},
    {"user", required_argument, nullptr, opt_user},
    {"slot-uids", required_argument, nullptr, opt_slot_uids},
    {"evaluator", required_argument, nullptr, opt_evaluator},
    {"bwrap", required_argument, nullptr, opt_bwrap},
    {"languages", required_argument, nullptr, opt_languages},
    {"languages-list", no_argument, nullptr, opt_languages_list},
    {"version", no_argument, nullptr, opt_version},
    {"resume", required_argument, nullptr, opt_resume},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"runtime-errors-fail", no_argument, nullptr, opt_runtime_errors_fail},
    {"keep-outputs", no_argument, nullptr, opt_keep_outputs},
    {"no-check-tests", no_argument, nullptr, opt_no_check_tests},
    {"own-references", no_argument, nullptr, opt_own_references},
    {"stack", required_argument, nullptr, opt_stack},
    {"cgroup-root", required_argument, nullptr, opt_cgroup_root},
    {nullptr, 0, nullptr, 0},
};
// The leading ":" makes a missing value come back as ':' instead of a
// message from getopt itself, so that every refusal has grade's one form.
static const char SHORT_OPTIONS[] = ":hl:m:j:o:vq";

// The option as the user wrote it, for a refusal: "--limit" of
// "--limit=x", or "-j" of "-j".
static std::string written(char** argv, int index, int short_letter) {
  std::string arg = index > 0 && argv[index] ? argv[index] : "";
  if (arg.rfind("--", 0) == 0) return arg.substr(0, arg.find('='));
  if (short_letter > 0 && short_letter < 256) return std::string("-") + static_cast<char>(short_letter);
  return arg;
}

// What the command line names but does not settle: paths that are looked
// up or checked once everything is read.
struct Given {
  std::vector<std::string> positional;
  std::string tests, out, evaluator, bwrap, languages, resume;
};

// Every option into Options or Given; a refusal for anything unknown.
static void read_arguments(int argc, char** argv, Options& o, Given& g) {
  opterr = 0;
  optind = 1;
  for (;;) {
    int before = optind;
    int id = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (id == -1) break;
    // A short option bundled in one word ("-j4") leaves optind where it was.
    int at = optind > before ? optind - 1 : before;
    std::string value = optarg ? optarg : "";
    switch (id) {
      case 'h':
        std::fputs(USAGE, stdout);
        std::exit(0);
      case opt_version:
        std::fputs(version_text().c_str(), stdout);
        std::exit(0);
      case opt_tests: g.tests = value; break;
      case 'l': o.limit = static_cast<std::int32_t>(number_of("--limit", value, 1, 36000)); break;
      case 'm': o.memory_mib = number_of("--memory", value, 4, 1 << 20); break;
      case 'j': o.jobs = static_cast<int>(number_of("--jobs", value, 1, 1024)); break;
      case 'o': g.out = value; break;
      case opt_file_size: o.file_size_mib = number_of("--file-size", value, 1, 4096); break;
      case opt_strict_line_ends: o.strict_line_ends = true; break;
      case opt_no_sandbox: o.no_sandbox = true; break;
      case opt_user: o.user = value; break;
      case opt_slot_uids: o.slot_uid_base = number_of("--slot-uids", value, 1, 4000000000LL); break;
      case opt_evaluator: g.evaluator = value; break;
      case opt_bwrap: g.bwrap = value; break;
      case opt_languages: g.languages = value; break;
      case opt_languages_list: o.languages_list = true; break;
      case opt_resume: g.resume = value; break;
      case 'v': o.verbose = true; break;
      case 'q': o.quiet = true; break;
      case opt_runtime_errors_fail: o.runtime_errors_fail = true; break;
      case opt_keep_outputs: o.keep_outputs = true; break;
      case opt_no_check_tests: o.check_tests = false; break;
      case opt_own_references: o.own_references = true; break;
      case opt_stack: o.stack_mib = number_of("--stack", value, 1, 1 << 20); break;
      case opt_cgroup_root: o.cgroup_root = value; break;
      case ':': refuse(written(argv, at, optopt) + ": needs a value");
      default: {
        // getopt_long sets optopt to the option's id when a long option that
        // takes no value was given one, and to 0 when it knows no such option.
        std::string name = written(argv, at, optopt);
        if (optopt != 0 && argv[at] && std::strchr(argv[at], '=')) refuse(name + ": takes no value");
        refuse("unknown option " + name + " (see grade --help)");
      }
    }
  }
  for (int i = optind; i < argc; ++i) g.positional.push_back(argv[i]);
}

// The language table, which decides what each submission is.
static void find_languages(const Given& g, Options& o) {
  std::error_code e;
  std::string languages = g.languages.empty() ? find_language_table() : g.languages;
  if (!fs::is_regular_file(languages, e)) refuse("language table " + languages + " does not exist");
  o.languages = fs::absolute(languages).string();
}

// The task and the submissions, which must exist; what each is, the
// language table decides (submissions.cpp).
static void check_submissions(const Given& g, Options& o) {
  if (g.positional.empty()) refuse("no task given (see grade --help)");
  o.task = find_task(g.positional[0]);
  if (!o.task) refuse("unknown task \"" + g.positional[0] + "\": darabol or harom");
  if (g.positional.size() < 2) refuse("no submission given (see grade --help)");
  for (std::size_t i = 1; i < g.positional.size(); ++i) {
    struct stat st;
    if (stat(g.positional[i].c_str(), &st) != 0)
      refuse("submission " + g.positional[i] + " does not exist");
    o.submissions.push_back(g.positional[i]);
  }
}

// The test folder and the evaluator: as given, else those the kit ships;
// the solution that proves the references, where the check needs it.
static void find_tests_and_evaluator(const Given& g, Options& o) {
  std::error_code e;
  std::string tests = g.tests.empty() ? find_test_folder(*o.task) : g.tests;
  if (!fs::is_directory(tests, e)) refuse("test folder " + tests + " does not exist");
  o.tests = fs::canonical(tests, e).string();
  std::string evaluator = g.evaluator.empty() ? find_evaluator(*o.task) : g.evaluator;
  if (!is_executable_file(evaluator)) refuse("evaluator " + evaluator + " is not an executable file");
  o.evaluator = fs::canonical(evaluator, e).string();
  if (o.check_tests && !o.own_references) o.solution = fs::canonical(find_solution(*o.task), e).string();
}

// What the boxes need: the user, the control group, bubblewrap, the cores.
static void check_sandbox(const Given& g, Options& o) {
  std::error_code e;
  if (!o.cgroup_root.empty()) {
    if (!fs::is_directory(o.cgroup_root, e)) refuse("--cgroup-root " + o.cgroup_root + " is not a folder");
    o.cgroup_root = fs::canonical(o.cgroup_root, e).string();
  }
  if (o.user.empty() || o.user.size() > 32) refuse("--user: not a user name or id");
  if (!o.no_sandbox) {
    o.bwrap = find_program(g.bwrap.empty() ? "bwrap" : g.bwrap);
    if (o.bwrap.empty())
      fatal(EXIT_SYSTEM,
            "bubblewrap (bwrap) is needed for the sandbox and was not found; install it "
            "with \"apt-get install bubblewrap\", or run with --no-sandbox (limits only, "
            "no isolation)");
  }
  cpu_set_t allowed;
  int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  if (o.jobs > cores)
    refuse("--jobs " + std::to_string(o.jobs) + " exceeds the " + std::to_string(cores) +
           " cores this process may use");
}

// The output folder: new or empty, or with --resume an earlier run's; and
// how standard output is shown.
static void choose_output(const Given& g, Options& o) {
  std::error_code e;
  if (o.verbose && o.quiet) refuse("--verbose and --quiet exclude each other");
  if (!g.resume.empty()) {
    if (!g.out.empty() && fs::absolute(g.out) != fs::absolute(g.resume))
      refuse("--resume " + g.resume + " and --out " + g.out + " name two folders");
    o.resume = true;
    o.out = fs::absolute(g.resume).string();
    if (!fs::exists(o.out + "/" + RUN_FILE, e))
      refuse("--resume: " + o.out + " holds no " + RUN_FILE + " of an earlier run");
  } else if (g.out.empty()) {
    o.out = default_out(*o.task);
  } else {
    o.out = fs::absolute(g.out).string();
    if (fs::exists(o.out, e) && (!fs::is_directory(o.out, e) || !fs::is_empty(o.out, e)))
      refuse("output folder " + o.out + " exists and is not empty" +
             (fs::exists(o.out + "/" + RUN_FILE, e) ? " (--resume " + g.out + " continues the grading there)" : ""));
  }
  o.terminal = isatty(STDOUT_FILENO) == 1;
  const char* term = std::getenv("TERM");
  o.colour = o.terminal && std::getenv("NO_COLOR") == nullptr &&
             !(term && std::strcmp(term, "dumb") == 0);
}

Options read_options(int argc, char** argv) {
  Options o;
  Given g;
  read_arguments(argc, argv, o, g);
  find_languages(g, o);
  if (o.languages_list) return o;
  check_submissions(g, o);
  find_tests_and_evaluator(g, o);
  check_sandbox(g, o);
  choose_output(g, o);
  return o;
}

// The option table of grade report: --out alone.
static const struct option REPORT_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"out", required_argument, nullptr, 'o'},
    {nullptr, 0, nullptr, 0},
};

ReportOptions read_report_options(int argc, char** argv) {
  ReportOptions r;
  std::string out;
  opterr = 0;
  optind = 2;
  for (;;) {
    int before = optind;
    int id = getopt_long(argc, argv, ":ho:", REPORT_OPTIONS, nullptr);
    if (id == -1) break;
    int at = optind > before ? optind - 1 : before;
    switch (id) {
      case 'h':
        std::fputs(USAGE, stdout);
        std::exit(0);
      case 'o': out = optarg; break;
      case ':': refuse(written(argv, at, optopt) + ": needs a value");
      default: refuse("unknown option " + written(argv, at, optopt) + " (see grade --help)");
    }
  }
  std::error_code e;
  for (int i = optind; i < argc; ++i) {
    std::string folder = argv[i];
    if (!fs::exists(folder + "/" + RUN_FILE, e))
      refuse("report: " + folder + " is no output folder of grade (it holds no " + RUN_FILE + ")");
    r.folders.push_back(fs::canonical(folder, e).string());
  }
  if (r.folders.empty()) refuse("report: no result folder given (see grade --help)");
  if (out.empty()) refuse("report: --out DIR is needed");
  r.out = fs::absolute(out).string();
  for (const std::string& f : r.folders)
    if (fs::exists(r.out, e) && fs::equivalent(f, r.out, e))
      refuse("report: --out " + out + " is one of the folders read");
  if (fs::exists(r.out, e) && (!fs::is_directory(r.out, e) || !fs::is_empty(r.out, e)))
    refuse("output folder " + r.out + " exists and is not empty");
  const char* term = std::getenv("TERM");
  r.colour = isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr &&
             !(term && std::strcmp(term, "dumb") == 0);
  return r;
}
