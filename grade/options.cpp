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
    "  -m, --memory MIB     memory of each process in MiB (default 256)\n"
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
    "\n"
    "grade report reads result folders of one task (from several machines, say),\n"
    "prints their merged scoreboard and writes results.csv, results.json and\n"
    "results.html for them into its --out folder.\n"
    "\n"
    "Settings:\n"
    "  --file-size MIB      largest file a run may write (default 64)\n"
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
  OPT_TESTS = 256,
  OPT_FILE_SIZE,
  OPT_STRICT_LINE_ENDS,
  OPT_NO_SANDBOX,
  OPT_USER,
  OPT_SLOT_UIDS,
  OPT_EVALUATOR,
  OPT_BWRAP,
  OPT_LANGUAGES,
  OPT_LANGUAGES_LIST,
  OPT_VERSION,
  OPT_RESUME,
  OPT_RUNTIME_ERRORS_FAIL,
  OPT_KEEP_OUTPUTS,
  OPT_NO_CHECK_TESTS,
};

static const struct option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"tests", required_argument, nullptr, OPT_TESTS},
    {"limit", required_argument, nullptr, 'l'},
    {"memory", required_argument, nullptr, 'm'},
    {"jobs", required_argument, nullptr, 'j'},
    {"out", required_argument, nullptr, 'o'},
    {"file-size", required_argument, nullptr, OPT_FILE_SIZE},
    {"strict-line-ends", no_argument, nullptr, OPT_STRICT_LINE_ENDS},
    {"no-sandbox", no_argument, nullptr, OPT_NO_SANDBOX},
    {"user", required_argument, nullptr, OPT_USER},
    {"slot-uids", required_argument, nullptr, OPT_SLOT_UIDS},
    {"evaluator", required_argument, nullptr, OPT_EVALUATOR},
    {"bwrap", required_argument, nullptr, OPT_BWRAP},
    {"languages", required_argument, nullptr, OPT_LANGUAGES},
    {"languages-list", no_argument, nullptr, OPT_LANGUAGES_LIST},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"resume", required_argument, nullptr, OPT_RESUME},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"runtime-errors-fail", no_argument, nullptr, OPT_RUNTIME_ERRORS_FAIL},
    {"keep-outputs", no_argument, nullptr, OPT_KEEP_OUTPUTS},
    {"no-check-tests", no_argument, nullptr, OPT_NO_CHECK_TESTS},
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

Options read_options(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  std::string tests, out, evaluator, bwrap, languages, resume;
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
      case OPT_VERSION:
        std::fputs(version_text().c_str(), stdout);
        std::exit(0);
      case OPT_TESTS: tests = value; break;
      case 'l': o.limit = static_cast<std::int32_t>(number_of("--limit", value, 1, 36000)); break;
      case 'm': o.memory_mib = number_of("--memory", value, 4, 1 << 20); break;
      case 'j': o.jobs = static_cast<int>(number_of("--jobs", value, 1, 1024)); break;
      case 'o': out = value; break;
      case OPT_FILE_SIZE: o.file_size_mib = number_of("--file-size", value, 1, 4096); break;
      case OPT_STRICT_LINE_ENDS: o.strict_line_ends = true; break;
      case OPT_NO_SANDBOX: o.no_sandbox = true; break;
      case OPT_USER: o.user = value; break;
      case OPT_SLOT_UIDS: o.slot_uid_base = number_of("--slot-uids", value, 1, 4000000000LL); break;
      case OPT_EVALUATOR: evaluator = value; break;
      case OPT_BWRAP: bwrap = value; break;
      case OPT_LANGUAGES: languages = value; break;
      case OPT_LANGUAGES_LIST: o.languages_list = true; break;
      case OPT_RESUME: resume = value; break;
      case 'v': o.verbose = true; break;
      case 'q': o.quiet = true; break;
      case OPT_RUNTIME_ERRORS_FAIL: o.runtime_errors_fail = true; break;
      case OPT_KEEP_OUTPUTS: o.keep_outputs = true; break;
      case OPT_NO_CHECK_TESTS: o.check_tests = false; break;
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
  for (int i = optind; i < argc; ++i) positional.push_back(argv[i]);
  std::error_code e;
  if (languages.empty()) languages = find_language_table();
  if (!fs::is_regular_file(languages, e)) refuse("language table " + languages + " does not exist");
  o.languages = fs::absolute(languages).string();
  if (o.languages_list) return o;
  if (positional.empty()) refuse("no task given (see grade --help)");
  o.task = find_task(positional[0]);
  if (!o.task) refuse("unknown task \"" + positional[0] + "\": darabol or harom");
  if (positional.size() < 2) refuse("no submission given (see grade --help)");
  // What each submission is, the language table decides (submissions.cpp).
  for (std::size_t i = 1; i < positional.size(); ++i) {
    struct stat st;
    if (stat(positional[i].c_str(), &st) != 0)
      refuse("submission " + positional[i] + " does not exist");
    o.submissions.push_back(positional[i]);
  }

  if (tests.empty()) tests = find_test_folder(*o.task);
  if (!fs::is_directory(tests, e)) refuse("test folder " + tests + " does not exist");
  o.tests = fs::canonical(tests, e).string();

  if (evaluator.empty()) evaluator = find_evaluator(*o.task);
  if (!is_executable_file(evaluator)) refuse("evaluator " + evaluator + " is not an executable file");
  o.evaluator = fs::canonical(evaluator, e).string();

  if (!o.no_sandbox) {
    o.bwrap = find_program(bwrap.empty() ? "bwrap" : bwrap);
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

  if (o.verbose && o.quiet) refuse("--verbose and --quiet exclude each other");
  if (!resume.empty()) {
    if (!out.empty() && fs::absolute(out) != fs::absolute(resume))
      refuse("--resume " + resume + " and --out " + out + " name two folders");
    o.resume = true;
    o.out = fs::absolute(resume).string();
    if (!fs::exists(o.out + "/" + RUN_FILE, e))
      refuse("--resume: " + o.out + " holds no " + RUN_FILE + " of an earlier run");
  } else if (out.empty()) {
    o.out = default_out(*o.task);
  } else {
    o.out = fs::absolute(out).string();
    if (fs::exists(o.out, e) && (!fs::is_directory(o.out, e) || !fs::is_empty(o.out, e)))
      refuse("output folder " + o.out + " exists and is not empty" +
             (fs::exists(o.out + "/" + RUN_FILE, e) ? " (--resume " + out + " continues the grading there)" : ""));
  }
  o.terminal = isatty(STDOUT_FILENO) == 1;
  const char* term = std::getenv("TERM");
  o.colour = o.terminal && std::getenv("NO_COLOR") == nullptr &&
             !(term && std::strcmp(term, "dumb") == 0);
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
