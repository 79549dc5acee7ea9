// One grading spread over judge hosts. GNU parallel runs one job per
// submission on the hosts (each job an ordinary grade of that one file), and
// grade takes every returned folder into one output folder under the name it
// gave the submission here, so that names that only the whole set tells
// apart ("alice/sol", "correct.c" beside "correct.py") come back intact.
//
// What the hosts may do wrong, and what happens then:
// - another test set: each job first compares the host's test set hash with
//   ours and ends with HOST_TESTS_DIFFER, so it runs elsewhere;
// - a failure of the host (ssh refused, a full disk): parallel's --retries
//   runs the job on another host;
// - a job that ran but whose folder never came back (the host died before
//   the return): a later round runs it again on the hosts still up.
// Whatever is left is named as missing, and grade ends with EXIT_MISSING.
//
// Errors: a step returns false with a RunError (steps.h); spread_grading
// ends grade with it.
#include "spread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "fail.h"
#include "fdio.h"
#include "locate.h"
#include "report/report.h"
#include "steps.h"

namespace fs = std::filesystem;

namespace {

// A job's exit code when the host's test set is another one.
constexpr int HOST_TESTS_DIFFER = 97;
// Rounds of parallel at most: the first, then those for folders that did
// not come back.
constexpr int ROUNDS = 3;
constexpr char WORK_FOLDER[] = ".spread";

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A name that survives every shell and rsync on the way: the file's own
// where it is plain, so that a Java class keeps its file name.
std::string staged_name(const std::string& file) {
  std::string s = file;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' && c != '+')
      c = '_';
  if (s.empty() || s[0] == '.' || s[0] == '-') s = "_" + s;
  return s;
}

// The shell command of one job on a host, {} the staged file: the test set
// check, then a grade of that file alone with the settings of this one. The
// test set was checked here; a host with the same hash has the same one.
std::string job_command(const Options& o, const std::string& tests_hash) {
  // The bundled set: each host has its own copy, wherever it is installed.
  std::string bundled, unused;
  std::error_code e;
  bool own = find_test_folder(*o.task, &bundled, &unused) && fs::equivalent(bundled, o.tests, e);
  std::string tests = own ? "" : " --tests " + shell_quoted(o.tests);
  std::string words = std::string(" --limit ") + std::to_string(o.limit) +
                      " --memory " + std::to_string(o.memory_mib) +
                      " --file-size " + std::to_string(o.file_size_mib) +
                      " --rerun-band " + std::to_string(o.rerun_band);
  if (o.stack_mib) words += " --stack " + std::to_string(o.stack_mib);
  if (o.strict_line_ends) words += " --strict-line-ends";
  if (o.runtime_errors_fail) words += " --runtime-errors-fail";
  if (o.keep_outputs) words += " --keep-outputs";
  if (o.keep_programs) words += " --keep-programs";
  if (o.no_sandbox) words += " --no-sandbox";
  return "test \"$(grade hash " + std::string(o.task->name) + tests + ")\" = " + tests_hash +
         " || exit " + std::to_string(HOST_TESTS_DIFFER) + "; grade " + o.task->name +
         " {} --out {//}.out --no-check-tests" + tests + words + " >/dev/null";
}

struct Job {
  std::size_t submission;
  std::string staged;      // "j7/correct.cpp", relative to the work folder
  std::string returned;    // "j7.out"
  std::string last_host;   // of its last attempt, "" before any
  int last_exit = 0;
  bool back = false;
};

bool unable(const std::string& what, int e, RunError* error) {
  return run_failed(error, RunError::Kind::system, what + ": " + std::strerror(e));
}

// GNU parallel's path, from the PATH, or a refusal that says how to get it.
bool find_parallel(std::string* path, RunError* error) {
  *path = find_program("parallel");
  if (path->empty())
    return run_failed(error, RunError::Kind::usage,
                      "--sshlogin needs GNU parallel, which is not on the PATH (apt-get install parallel)");
  return true;
}

// The submission's bytes and permission bits (an executable stays one),
// read through its own descriptor, into `to`.
bool copy_source(const Submission& s, const std::string& to, RunError* error) {
  int from = open_source(s);
  std::string bytes;
  struct stat st;
  int e = from < 0 ? errno : fstat(from, &st) != 0 ? errno : read_all(from, &bytes);
  if (from >= 0) close(from);
  if (e || !write_whole(to, bytes) || chmod(to.c_str(), st.st_mode & 0777) != 0)
    return unable("unable to copy " + s.source, e ? e : errno, error);
  return true;
}

// Copies each submission into work/jN/ under a plain name.
bool stage(const std::string& work, const std::vector<Submission>& subs, std::vector<Job>* jobs,
           RunError* error) {
  for (std::size_t i = 0; i < subs.size(); ++i) {
    std::string dir = "j" + std::to_string(i + 1);
    if (!make_folder(work + "/" + dir, error)) return false;
    Job j{i, dir + "/" + staged_name(fs::path(subs[i].source).filename().string()), dir + ".out", "", 0, false};
    // A refused submission is no job: its result is made here.
    j.back = !subs[i].refusal.empty();
    if (!j.back && !copy_source(subs[i], work + "/" + j.staged, error)) return false;
    jobs->push_back(j);
  }
  return true;
}

// Runs parallel once over the jobs not yet back; each line of its job log
// gives a job's host and exit code.
bool run_round(const std::string& work, int round, const Options& h, const std::string& command,
               std::vector<Job>& jobs, std::map<std::string, int>& ran, RunError* error) {
  std::vector<std::size_t> pending;
  std::string list;
  for (std::size_t k = 0; k < jobs.size(); ++k)
    if (!jobs[k].back) {
      pending.push_back(k);
      list += jobs[k].staged + "\n";
      std::error_code e;
      fs::remove_all(work + "/" + jobs[k].returned, e);
    }
  std::string r = std::to_string(round);
  std::string jobs_file = work + "/jobs-" + r, joblog = work + "/joblog-" + r;
  if (!write_whole(jobs_file, list)) return unable("unable to write " + jobs_file, errno, error);
  std::vector<std::string> argv = {"parallel", "--will-cite", "--retries", std::to_string(h.retries),
                                   "--joblog", joblog, "--workdir", "...", "--transferfile", "{}",
                                   "--return", "{//}.out", "--cleanup", "--arg-file", jobs_file};
  if (!h.sshlogin.empty()) argv.insert(argv.end(), {"--sshlogin", h.sshlogin});
  if (!h.sshloginfile.empty()) argv.insert(argv.end(), {"--sshloginfile", h.sshloginfile});
  // A host that went down in an earlier round is left out of the later ones.
  if (round > 1) argv.push_back("--filter-hosts");
  argv.push_back(command);

  std::string log = work + "/parallel-" + r + ".log";
  ProcessSpec spec;
  if (!find_parallel(&spec.program, error)) return false;
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return unable("unable to write " + log, errno, error);
  spec.argv = argv;
  spec.folder = work;
  spec.stdout_fd = fd;
  spec.stderr_fd = fd;
  std::string ignored;
  int status = 0;
  int started = run_process(spec, &ignored, &status);
  close(fd);
  if (started) return unable("unable to run parallel", started, error);
  // parallel's own exit code counts failed jobs; the job log says which.
  if (exit_code_of(status) == 255 && !fs::exists(joblog))
    return run_failed(error, RunError::Kind::system,
                      "parallel refused to run: " + printable(read_whole(log).substr(0, 400)));

  // Seq, Host, Starttime, JobRuntime, Send, Receive, Exitval, Signal, Command;
  // Seq counts the lines of this round's list from 1.
  std::string text = read_whole(joblog);
  std::size_t at = text.find('\n');
  while (at != std::string::npos && at + 1 < text.size()) {
    std::size_t end = text.find('\n', at + 1);
    std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    std::vector<std::string> fields;
    for (std::size_t s = 0, t; fields.size() < 8; s = t + 1) {
      t = line.find('\t', s);
      fields.push_back(line.substr(s, t == std::string::npos ? std::string::npos : t - s));
      if (t == std::string::npos) break;
    }
    if (fields.size() < 8 || fields[0].empty() || fields[0].find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::size_t seq = std::strtoul(fields[0].c_str(), nullptr, 10);
    if (seq < 1 || seq > pending.size()) continue;
    Job& j = jobs[pending[seq - 1]];
    j.last_host = fields[1];
    j.last_exit = static_cast<int>(std::strtol(fields[6].c_str(), nullptr, 10));
    if (j.last_exit == 0) ++ran[j.last_host];
  }
  return true;
}

std::string fingerprint_of(const RunInfo& info, const Submission& s) {
  return submission_fingerprint(info.settings, s.source_hash,
                                s.language ? language_row_text(*s.language) : "", info.version);
}

// The returned folder's one submission moved into the output folder under
// the name given here; else in *why the reason it is not taken.
bool take_back(const RunInfo& info, const Submission& s, const std::string& returned, std::string* why,
               RunError* error) {
  std::error_code e;
  RunInfo theirs;
  std::string unread;
  *why = "";
  if (!fs::exists(returned + "/" + RUN_FILE, e) || !read_run_info(returned, &theirs, &unread)) {
    *why = "no results came back";
    return true;
  }
  if (theirs.submissions.size() != 1) {
    *why = "the returned folder holds no single submission";
    return true;
  }
  // An evaluator built elsewhere may differ in its bytes alone: said, not refused.
  std::string differs = settings_difference(info.settings, theirs.settings);
  if (differs.rfind("the evaluator", 0) == 0) warn(s.name + ": graded with another build of the evaluator");
  else if (!differs.empty()) {
    *why = "the host graded it differently: " + differs;
    return true;
  }
  std::string from = returned + "/" + theirs.submissions[0];
  SubmissionRecord record;
  if (!read_submission_record(from, &record)) {
    *why = "its results came back unfinished";
    return true;
  }
  fs::remove_all(s.folder, e);
  fs::rename(from, s.folder, e);
  if (e) return run_failed(error, RunError::Kind::system, "unable to move " + from + " to " + s.folder + ": " + e.message());
  // The record names the file as given here, not the host's copy.
  record.name = s.name;
  record.source = s.source;
  record.fingerprint = fingerprint_of(info, s);
  error->kind = RunError::Kind::system;
  if (!write_submission_record(s.folder, record, &error->message)) return false;
  fs::remove_all(returned, e);
  return true;
}

std::string exit_words(int code) {
  if (code == 255) return "exit 255: ssh could not reach it";
  if (code == HOST_TESTS_DIFFER) return "exit " + std::to_string(code) + ": its test set is another one";
  return "exit " + std::to_string(code);
}

}  // namespace

int spread_grading(const Options& o, const std::vector<Language>& languages) {
  if (o.resume) fatal(EXIT_USAGE, "--resume continues a grading on one machine; not with --sshlogin");
  const Options& h = o;
  RunError error;
  std::vector<TestCase> tests;
  if (!read_tests(o, &tests, &error)) end_with(error);
  // The boxes are the hosts': here the submissions are read as grade.
  std::vector<Submission> subs;
  if (!gather_submissions(o, languages, SandboxSetup{}, &subs, &error)) end_with(error);
  TestSetCheck check;
  if (!check_test_set(o, tests, &check, &error)) end_with(error);

  if (!make_output_folder(o, &error) || !save_test_set_check(o, check, &error)) end_with(error);
  RunInfo info = run_info(o, tests, check, subs);
  info.partial = true;
  if (!save_run_info(o, info, &error)) end_with(error);
  std::string hosts = o.sshlogin.empty() ? o.sshloginfile : o.sshlogin;
  if (!o.quiet) {
    std::printf("grade: %s, %zu submissions over %s, %zu tests, limit %d.%d s\nresults in %s\n",
                o.task->name, subs.size(), hosts.c_str(), tests.size(), o.limit / 10, o.limit % 10,
                o.out.c_str());
    std::fflush(stdout);
  }

  std::string work = o.out + "/" + WORK_FOLDER;
  std::vector<Job> jobs;
  if (!make_folder(work, &error) || !stage(work, subs, &jobs, &error)) end_with(error);
  for (const Job& j : jobs) {
    const Submission& s = subs[j.submission];
    if (s.refusal.empty()) continue;
    SubmissionRecord refused{s.name, s.source, false, s.refusal + ": not graded\n", fingerprint_of(info, s)};
    error.kind = RunError::Kind::system;
    if (!make_folder(s.folder, &error) || !write_submission_record(s.folder, refused, &error.message))
      end_with(error);
  }
  std::string command = job_command(o, check.hash);
  std::map<std::string, std::map<int, int>> failed_on;  // host -> exit code -> jobs
  std::vector<std::string> why(jobs.size());
  std::map<std::string, int> ran;  // host -> jobs that ended well there
  for (int round = 1; round <= ROUNDS; ++round) {
    std::size_t left = 0;
    for (const Job& j : jobs) left += !j.back;
    if (left == 0) break;
    if (!run_round(work, round, h, command, jobs, ran, &error)) end_with(error);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      Job& j = jobs[k];
      if (j.back) continue;
      if (!take_back(info, subs[j.submission], work + "/" + j.returned, &why[k], &error)) end_with(error);
      j.back = why[k].empty();
      if (!j.back && !j.last_host.empty()) ++failed_on[j.last_host][j.last_exit];
    }
  }
  std::string tally;
  for (const auto& [host, count] : ran) tally += (tally.empty() ? "" : ", ") + host + " " + std::to_string(count);
  if (!o.quiet) std::printf("jobs that ended well per host: %s\n", tally.empty() ? "none" : tally.c_str());
  for (const auto& [host, exits] : failed_on)
    for (const auto& [code, count] : exits)
      warn(host + ": " + std::to_string(count) + " job" + (count == 1 ? "" : "s") + " did not come back (" +
           exit_words(code) + "); run again on the other hosts");

  std::size_t missing = 0;
  for (const Job& j : jobs) missing += !j.back;
  info.partial = missing > 0;
  if (!save_run_info(o, info, &error)) end_with(error);
  Results shown;
  ReportError unshown;
  if (!show_results(o, &shown, &unshown)) end_with(unshown);
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    if (jobs[k].back) continue;
    const Submission& s = subs[jobs[k].submission];
    std::string last = jobs[k].last_host.empty()
                           ? ""
                           : " (last tried on " + jobs[k].last_host + ", " + exit_words(jobs[k].last_exit) + ")";
    warn("missing: " + s.name + " (" + s.source + "): " + why[k] + last);
  }
  std::error_code e;
  if (!missing) fs::remove_all(work, e);
  if (missing) {
    for (const Job& j : jobs) fs::remove_all(work + "/" + fs::path(j.staged).parent_path().string(), e);
    std::fprintf(stderr, "grade: %zu of %zu submissions have no results; the logs of parallel are in %s\n",
                 missing, subs.size(), work.c_str());
    return EXIT_MISSING;
  }
  return 0;
}

int hash_command(int argc, char** argv) {
  // read_options checks the command line of a whole grading; "/" stands in
  // for the submission, which a hash does not need.
  std::vector<char*> args = {argv[0]};
  if (argc < 3 || argv[2][0] == '-') fatal(EXIT_USAGE, "hash: no task given (grade hash TASK [--tests DIR])");
  static char root[] = "/";
  args.push_back(argv[2]);
  args.push_back(root);
  for (int i = 3; i < argc; ++i) {
    bool pair = std::strcmp(argv[i], "--tests") == 0 || std::strcmp(argv[i], "--evaluator") == 0;
    if (!pair && std::strncmp(argv[i], "--tests=", 8) != 0 && std::strncmp(argv[i], "--evaluator=", 12) != 0)
      fatal(EXIT_USAGE, std::string("hash: ") + argv[i] + ": only --tests DIR and --evaluator PATH");
    args.push_back(argv[i]);
    if (pair && i + 1 < argc) args.push_back(argv[++i]);
  }
  args.push_back(nullptr);
  Options o = read_options(static_cast<int>(args.size()) - 1, args.data());
  std::vector<TestCase> tests;
  RunError error;
  if (!read_tests(o, &tests, &error)) end_with(error);
  std::printf("%s\n", test_set_hash(tests).c_str());
  return 0;
}
