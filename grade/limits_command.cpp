// grade limits TASK SOLUTION... [--slow SOLUTION...]: measures the given
// accepted solutions and the kit's own on every test, several gradings of
// each, and suggests a time limit from the slowest accepted run
// (choose_limit.cpp); then grades the --slow ones once at the limit times
// the margin, where each must run out on some test. The measuring runs are
// ordinary gradings by this same grade, so what is measured is exactly
// what a grading would see.
//
// Errors: the options are refused as they are read; a step that fails
// returns false with a RunError, and limits_command ends grade with it.
#include "limits_command.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "report/choose_limit.h"
#include "fail.h"
#include "report/report.h"
#include "run/run.h"
#include "steps.h"

namespace fs = std::filesystem;

namespace {

// The one-character names of the tests: test n is TESTS[n - 1], so test 9 is '9', test 10 is 'a'
// and test 15, the last it can name, is 'f'.
constexpr char TESTS[] = "123456789abcdef";
// A measuring run's own CPU limit when --limit does not say: high enough
// for any solution that is meant to pass.
constexpr int MEASURING_TENTHS = 100;

// The accepted and slow lists stay apart because only the accepted ones shape the suggested limit;
// the slow ones are tried against it afterwards.
struct LimitsOptions {
  std::string task;
  std::vector<std::string> accepted, slow;
  std::vector<std::string> passed;  // --tests, --languages, --jobs for every grading
  int runs = 3;
  int measuring_tenths = MEASURING_TENTHS;
  LimitSettings settings;
};

// Never returns, which lets the value lambda in read_limits_options call it where there is no
// string to give back.
[[noreturn]] void refuse(const std::string& text) { fatal(EXIT_USAGE, "limits: " + text); }

// strtod leaves end at the first character it could not use, so "2x" is refused for its tail and
// "abc" because nothing was read. The range test is a negation so that NaN, for which both
// comparisons are false, is refused too. Both bounds are themselves allowed.
double decimal_of(const std::string& option, const std::string& text, double low, double high) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= low && v <= high))
    refuse(option + ": not a number from " + std::to_string(static_cast<int>(low)) + " to " +
           std::to_string(static_cast<int>(high)) + ": \"" + text + "\"");
  return v;
}

const char LIMITS_USAGE[] =
    "usage: grade limits TASK SOLUTION... [--slow SOLUTION...] [--runs N] [--factor F]\n"
    "                    [--margin M] [--limit TENTHS] [--tests DIR] [--languages FILE] [-j N]\n"
    "\n"
    "Grades the accepted SOLUTIONs and the kit's own solution --runs times (default 3)\n"
    "on every test and prints each one's CPU time per test (the slowest of its runs),\n"
    "then a suggested limit: the slowest accepted run of the fastest language and of\n"
    "the kit's solution, times --factor (default 2), rounded up to a tenth. Per\n"
    "language it shows how the solutions compare and the time_factor that keeps\n"
    "each inside the limit. Each --slow solution is graded at the limit times\n"
    "--margin (default 1.5) and must run out on some test; accepted runs within 20%\n"
    "of their limit are named as sensitive to it. --limit is the measuring runs'\n"
    "own CPU limit (default 100 tenths).\n";

LimitsOptions read_limits_options(int argc, char** argv) {
  LimitsOptions l;
  // Once --slow is seen it stays on for the rest of the line: in "TASK a.cpp --slow b.cpp c.cpp"
  // both b.cpp and c.cpp are slow.
  bool slow = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the value from behind the "=" or else from the next argument, which it consumes by
    // moving i. Call it once per option at most: a second call would swallow the argument after
    // that.
    auto value = [&]() -> std::string {
      std::size_t eq = a.find('=');
      if (eq != std::string::npos) return a.substr(eq + 1);
      if (i + 1 >= argc) refuse(a + ": needs a value");
      return argv[++i];
    };
    std::string name = a.substr(0, a.find('='));
    if (a == "-h" || a == "--help") {
      std::fputs(LIMITS_USAGE, stdout);
      std::exit(0);
    } else if (a == "--slow") {
      slow = true;
    } else if (name == "--runs") {
      // A fraction passes the range check and is then cut off by the cast: --runs 2.7 means 2
      // runs.
      l.runs = static_cast<int>(decimal_of(name, value(), 1, 20));
    } else if (name == "--factor") {
      l.settings.factor = decimal_of(name, value(), 1, 100);
    } else if (name == "--margin") {
      l.settings.margin = decimal_of(name, value(), 1, 100);
    } else if (name == "--limit") {
      l.measuring_tenths = static_cast<int>(decimal_of(name, value(), 1, 36000));
    } else if (name == "--tests" || name == "--languages" || name == "--jobs" || name == "-j") {
      // Kept as option and value side by side, ready to be appended to a grading's command line.
      // The values are not checked here; read_options gets them when limits_command builds its
      // first command line.
      l.passed.insert(l.passed.end(), {name == "-j" ? "--jobs" : name, value()});
    } else if (!a.empty() && a[0] == '-') {
      refuse("unknown option " + name + " (see grade limits --help)");
    } else if (l.task.empty()) {
      l.task = a;
    } else {
      (slow ? l.slow : l.accepted).push_back(a);
    }
  }
  if (l.task.empty()) refuse("no task given (see grade limits --help)");
  if (!find_task(l.task)) refuse("unknown task \"" + l.task + "\": darabol or harom");
  if (l.accepted.empty()) refuse("no accepted solution given (see grade limits --help)");
  return l;
}

bool unable(const std::string& what, int e, RunError* error) {
  return run_failed(error, RunError::Kind::system, what + ": " + std::strerror(e));
}

// The link names the running binary whatever argv[0] or the PATH say, so the measuring gradings
// start this same program.
bool self_path(std::string* path, RunError* error) {
  std::error_code e;
  fs::path self = fs::read_symlink("/proc/self/exe", e);
  if (e) return run_failed(error, RunError::Kind::system, "unable to find grade's own program: " + e.message());
  *path = self.string();
  return true;
}

// A measuring grading that failed: its own exit code is grade's.
struct Measuring {
  int failed_code = 0;  // 0 while every grading ends well
  RunError error;
};

// One grading of `files` by this grade into `out`, its results in *r.
bool grade_once(const LimitsOptions& l, const std::vector<std::string>& files, const std::string& out,
                int limit_tenths, bool check_tests, Results* r, Measuring* m, bool strict_line_ends = false) {
  std::string self;
  if (!self_path(&self, &m->error)) return false;
  std::vector<std::string> argv = {self, l.task};
  argv.insert(argv.end(), files.begin(), files.end());
  argv.insert(argv.end(), {"--out", out, "--quiet", "--limit", std::to_string(limit_tenths)});
  argv.insert(argv.end(), l.passed.begin(), l.passed.end());
  if (!check_tests) argv.push_back("--no-check-tests");
  if (strict_line_ends) argv.push_back("--strict-line-ends");
  // The log lies beside the output folder, not in it, so it can be opened before the child has
  // made that folder.
  std::string log = out + ".log";
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return unable("unable to write " + log, errno, &m->error);
  ProcessSpec spec;
  spec.argv = argv;
  spec.stderr_fd = fd;
  std::string ignored;
  int status = 0;
  // Two failures are told apart: a nonzero return is an error number and means the child could not
  // be run, while status tells how a child that did run ended.
  int error = run_process(spec, &ignored, &status);
  close(fd);
  if (error) return unable("unable to run " + argv[0], error, &m->error);
  if (exit_code_of(status) != 0) {
    m->failed_code = exit_code_of(status);
    // The child's stderr went to the log, so its own complaint is quoted here, cut to 2000
    // characters.
    m->error.message = "a measuring grading failed: " + read_whole(log).substr(0, 2000);
    return false;
  }
  ReportError unread;
  if (load_results(out, r, &unread)) return true;
  m->error = {unread.kind == ReportError::Kind::usage ? RunError::Kind::usage : RunError::Kind::system,
              unread.message};
  return false;
}

// A nonzero failed_code means the child grading itself failed, and its code is passed on. With 0
// the failure lay in starting the child or loading its results, and only the error is there to
// report.
[[noreturn]] void end_measuring(const Measuring& m) {
  if (m.failed_code != 0) fatal(m.failed_code, m.error.message);
  end_with(m.error);
}

// Pads to five characters, so 0.5 becomes " 0.50"; print_table lines up its columns by that width.
std::string cell(double seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.2f", seconds);
  return text;
}

// A test column is eight characters wide: two spaces, five for the number and one for "-" or a
// space, matched by the heading's "  %5c ". Every solution needs at least `tests` entries in runs
// and accepted, and `tests` must not exceed the names in TESTS.
void print_table(const std::vector<MeasuredSolution>& m, std::size_t tests) {
  std::size_t width = 8, lwidth = 8;
  for (const MeasuredSolution& s : m) {
    width = std::max(width, printable(s.name).size());
    lwidth = std::max(lwidth, s.language.size());
  }
  std::printf("%-*s  %-*s", static_cast<int>(width), "solution", static_cast<int>(lwidth), "language");
  for (std::size_t t = 0; t < tests; ++t) std::printf("  %5c ", TESTS[t]);
  std::printf("\n");
  for (const MeasuredSolution& s : m) {
    std::printf("%-*s  %-*s", static_cast<int>(width), printable(s.name).c_str(), static_cast<int>(lwidth),
                s.language.c_str());
    for (std::size_t t = 0; t < tests; ++t) {
      double slowest = 0;
      for (double r : s.runs[t]) slowest = std::max(slowest, r);
      std::printf("  %s%s", cell(slowest).c_str(), s.accepted[t] ? "" : "-");
      if (s.accepted[t]) std::printf(" ");
    }
    std::printf("\n");
  }
}

void print_advice(const LimitAdvice& a, const LimitSettings& st) {
  // The limit is in tenths, so 37 prints as "3.7 s (--limit 37)". The words about the kit's
  // solution are dropped when the base is the kit's own language, which would name it twice.
  std::printf("\nsuggested limit: %d.%d s (--limit %d): the slowest accepted run of %s%s, %.2f s (%s), x %g,\n"
              "rounded up to a tenth\n\n",
              a.limit_tenths / 10, a.limit_tenths % 10, a.limit_tenths, a.base.c_str(),
              a.base == KIT_LANGUAGE ? "" : " and of the kit's solution", a.slowest, a.slowest_of.c_str(),
              st.factor);
  std::size_t width = 8;
  for (const LanguageAdvice& l : a.languages) width = std::max(width, l.language.size());
  std::printf("%-*s  %10s  %8s  time_factor that keeps it inside\n", static_cast<int>(width), "language",
              ("x " + a.base).substr(0, 10).c_str(), "slowest");
  for (const LanguageAdvice& l : a.languages) {
    char ratio[32];
    // A ratio of zero or less is no usable comparison and prints as "too quick" instead of a
    // number.
    if (l.ratio > 0) std::snprintf(ratio, sizeof ratio, "%.1fx", l.ratio);
    else std::snprintf(ratio, sizeof ratio, "too quick");
    char table[64] = "";
    // The note stays empty when the table already holds the suggested factor, so only rows that
    // call for a change to the table carry it.
    if (l.time_factor != l.table_factor) std::snprintf(table, sizeof table, " (the table has %g)", l.table_factor);
    std::printf("%-*s  %10s  %6.2f s  %g%s\n", static_cast<int>(width), l.language.c_str(), ratio, l.slowest,
                l.time_factor, table);
  }
}

}  // namespace

// Works in a temporary folder: measures the accepted solutions and the kit's over all runs, prints
// the table and the advice, then grades the slow ones at a limit derived from that advice. The
// order matters, since the slow grading's limit does not exist before the measuring is done.
int limits_command(int argc, char** argv) {
  LimitsOptions l = read_limits_options(argc, argv);
  std::vector<std::string> all = l.accepted;
  all.insert(all.end(), l.slow.begin(), l.slow.end());

  // The options of a grading of all of them: checks every file and finds
  // the test set, the evaluator and the language table.
  char work_template[] = "/tmp/grade-limits.XXXXXX";
  if (!mkdtemp(work_template)) fatal_errno("unable to make a folder in /tmp", errno);
  Measuring measuring;
  std::string work = work_template;
  // mkdtemp makes the folder for its owner alone (0700); this lets other users read and enter it
  // as well.
  chmod(work.c_str(), 0755);
  // The word "limits" is left out, so that read_options sees the command line of an ordinary
  // grading. The pointers in cargs point into these strings, so args must not change once cargs is
  // filled; the closing null is not counted in the size passed on.
  std::vector<std::string> args = {argv[0], l.task};
  args.insert(args.end(), all.begin(), all.end());
  args.insert(args.end(), l.passed.begin(), l.passed.end());
  args.insert(args.end(), {"--out", work + "/check"});
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  Options o = read_options(static_cast<int>(args.size()), cargs.data());
  std::vector<Language> table;
  if (!read_languages(o.languages, &table, &measuring.error)) end_with(measuring.error);

  // These paths are looked up in by_source further down, so they must be spelled as the results
  // spell a submission's source: absolute and normalized.
  std::vector<std::string> measured;
  for (const std::string& f : l.accepted) measured.push_back(fs::absolute(f).lexically_normal().string());
  std::string kit = o.solution;
  if (kit.empty()) warn(std::string("the kit's solution ") + o.task->name + " was not found: measured without it");

  bool terminal = isatty(STDOUT_FILENO) == 1;
  // Gathers the runs of one solution across separate gradings. The source path is the key because
  // it stays the same from one grading to the next.
  std::map<std::string, MeasuredSolution> by_source;
  std::size_t tests = 0;
  for (int run = 1; run <= l.runs; ++run) {
    if (terminal) {
      std::printf("\rmeasuring: grading %d of %d", run, l.runs);
      std::fflush(stdout);
    }
    std::string out = work + "/run-" + std::to_string(run);
    Results r;
    // Only the first run checks the test set; the later ones and the kit's gradings pass
    // --no-check-tests, as the tests are the same.
    if (!grade_once(l, l.accepted, out, l.measuring_tenths, run == 1, &r, &measuring)) end_measuring(measuring);
    // The kit's solution reads and writes the kit's own CR LF text files.
    if (!kit.empty()) {
      Results k;
      // A grading of its own, because --strict-line-ends applies to the whole grading and the
      // accepted solutions are measured without it.
      if (!grade_once(l, {kit}, out + "-kit", l.measuring_tenths, false, &k, &measuring, true))
        end_measuring(measuring);
      r.all.insert(r.all.end(), k.all.begin(), k.all.end());
    }
    tests = r.info.tests.size();
    for (const SubmissionOutcome& s : r.all) {
      // Skipped before by_source is touched, so a solution that never compiles gets no entry and
      // no row. The warning comes in the first run only, or it would repeat with each run.
      if (!s.compiled) {
        if (run == 1) warn(s.name + " did not compile: left out");
        continue;
      }
      MeasuredSolution& m = by_source[s.source];
      // No runs yet means this is the solution's first appearance: its name, language and per-test
      // lists are set once, and later gradings only add to them.
      if (m.runs.empty()) {
        const Language* lang = language_of(table, s.source);
        m.name = s.source == kit ? o.task->name : s.name;
        m.language = s.source == kit ? KIT_LANGUAGE : lang ? lang->name : "?";
        // The kit's solution has no row of its own in the language table and counts with factor 1,
        // as does a source whose language is not found.
        m.table_factor = s.source == kit || !lang ? 1 : lang->time_factor;
        m.runs.resize(s.tests.size());
        m.accepted.assign(s.tests.size(), true);
      }
      // CPU time comes in microseconds: 1250000 is stored as 1.25 s. Acceptance starts true and
      // can only fall, so one failed run among several marks the test as not accepted for good.
      for (std::size_t t = 0; t < s.tests.size() && t < m.runs.size(); ++t) {
        m.runs[t].push_back(s.tests[t].run.cpu_us / 1e6);
        if (s.tests[t].verdict != Verdict::accepted) m.accepted[t] = false;
      }
    }
  }
  // Returns to the line's start and erases it, so the progress text does not run into the table.
  if (terminal) std::printf("\r\033[K");
  if (!kit.empty()) measured.push_back(kit);
  // by_source is sorted by path; going through measured instead keeps the order of the command
  // line, with the kit's solution last.
  std::vector<MeasuredSolution> list;
  for (const std::string& f : measured)
    if (by_source.count(f)) list.push_back(by_source[f]);
  if (list.empty()) fatal(EXIT_USAGE, "limits: no solution compiled");
  std::printf("grade limits: %s, %zu tests, CPU seconds, the slowest of %d runs (- not accepted)\n\n",
              o.task->name, tests, l.runs);
  print_table(list, tests);
  LimitAdvice advice = advise_limit(list, l.settings);
  print_advice(advice, l.settings);

  std::vector<SlowSolution> slow;
  if (!l.slow.empty()) {
    // The margin is applied in seconds and the result goes back to tenths for --limit: a limit of
    // 20 tenths with margin 1.5 gives 3.0 s, so 30.
    int check = tenths_up(advice.limit_tenths / 10.0 * l.settings.margin);
    Results r;
    if (!grade_once(l, l.slow, work + "/slow", check, false, &r, &measuring)) end_measuring(measuring);
    for (const SubmissionOutcome& s : r.all) {
      const Language* lang = language_of(table, s.source);
      // The limit reported is scaled by the language's factor: 30 tenths with factor 2 show as 6.0
      // s.
      SlowSolution w{s.name, {}, check / 10.0 * (lang ? lang->time_factor : 1)};
      std::vector<int> out;
      for (const TestOutcome& t : s.tests) {
        // Three verdicts count as running out. A wrong answer or a crash does not, since it says
        // nothing about the limit.
        bool ran_out = t.verdict == Verdict::time_limit || t.verdict == Verdict::stopped ||
                       t.verdict == Verdict::wall_clock;
        w.ran_out.push_back(ran_out);
        if (ran_out) out.push_back(t.test);
      }
      std::string list_text;
      // Test numbers start at 1 and TESTS at index 0, so tests 3 and 10 are listed as "3 a".
      for (int t : out) list_text += std::string(list_text.empty() ? "" : " ") + TESTS[t - 1];
      std::printf("%s at %.1f s (the limit x %g): %s\n", printable(s.name).c_str(), w.limit, l.settings.margin,
                  out.empty() ? "runs out on no test" : ("runs out on tests " + list_text).c_str());
      slow.push_back(w);
    }
  }
  // Pushes the tables out before the warnings, which could otherwise appear ahead of them.
  std::fflush(stdout);
  for (const std::string& w : advice.warnings) warn(w);
  for (const std::string& w : check_slow(slow, l.settings)) warn(w);
  std::error_code e;
  // With an error_code a failed removal does not throw, and e is not looked at: leftovers in /tmp
  // do not spoil finished results. Warnings do not change the exit code either.
  fs::remove_all(work, e);
  return 0;
}
