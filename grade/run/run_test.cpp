// One test of one submission: its box, then the stopwatch record, the
// output and the run record in the submission's evaluation folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fail.h"
#include "fdio.h"
#include "run/run.h"

// With a group, the kernel's word: an OOM kill in it, or its limit refused a
// charge in a run that then failed. Without one, an allocation refused at
// the address-space limit shows as a crash or an error exit of a program
// that had grown to a good part of the limit.
static bool out_of_memory(const BoxResult& box, const Limits& limits, bool output_limit) {
  bool failed = box.stopped == Stop::none && !output_limit && (box.signal != 0 || box.exit_code != 0);
  if (box.in_group) return box.oom_kills > 0 || (box.memory_limit_hit && failed);
  return failed && box.memory_kib * 1024 * 2 >= limits.memory_bytes;
}

// The box's figures, as the run record keeps them.
static void copy_box_result(const BoxResult& box, RunRecord* r) {
  r->cpu_us = box.cpu_us;
  r->wall_us = box.wall_us;
  r->memory_kib = box.memory_kib;
  r->in_group = box.in_group;
  r->oom_kills = box.oom_kills;
  r->memory_limit_hit = box.memory_limit_hit;
  r->pids_peak = box.pids_peak;
  r->exited = box.exited;
  r->exit_code = box.exit_code;
  r->signal = box.signal;
  r->stopped = box.stopped == Stop::cpu ? Stopped::cpu : box.stopped == Stop::wall ? Stopped::wall : Stopped::none;
  r->output_bytes = box.output_bytes.empty() ? -1 : box.output_bytes[0];
  r->exec_error = box.exec_error;
  r->too_large = box.too_large;
}

static std::string test_file(const Options& o, const Submission& s, const TestCase& t,
                             const char* ext) {
  return s.folder + "/" + o.task->prefix + t.character + ext;
}

// The box of s on t, its output to raw_fd and its standard output and
// error to .OUT and .ERR, which are then cut to what is kept. If it returns
// true, *spec, *box and the two byte counts of *r are filled.
static bool run_kept(const Options& options, const SandboxSetup& setup, const Submission& s,
                     const TestCase& t, int slot, int raw_fd, BoxSpec* spec, BoxResult* box,
                     RunRecord* r, std::string* error) {
  std::string out = test_file(options, s, t, ".OUT"), err = test_file(options, s, t, ".ERR");
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ready = out_fd >= 0 && err_fd >= 0;
  if (!ready) *error = "unable to create " + out + ": " + std::strerror(errno);
  else {
    RunError unprepared;
    ready = prepare_box(options, s, t, slot, raw_fd, spec, &unprepared);
    if (!ready) *error = unprepared.message;
  }
  spec->stdout_fd = out_fd;
  spec->stderr_fd = err_fd;
  bool ran = ready && run_box(setup, *spec, box, error);
  for (const BoxInput& in : spec->inputs) close(in.fd);
  r->stdout_bytes = ran ? keep_stream(out_fd) : 0;
  r->stderr_bytes = ran ? keep_stream(err_fd) : 0;
  // The box keeps the first part of a stream and counts the rest.
  if (ran && r->stdout_bytes >= 0 && box->stdout_bytes >= 0) r->stdout_bytes = box->stdout_bytes;
  if (ran && r->stderr_bytes >= 0 && box->stderr_bytes >= 0) r->stderr_bytes = box->stderr_bytes;
  for (int fd : {out_fd, err_fd})
    if (fd >= 0) close(fd);
  if (ran && (r->stdout_bytes < 0 || r->stderr_bytes < 0)) {
    *error = "unable to keep the output of " + out + ": " + std::strerror(errno);
    return false;
  }
  return ran;
}

// A run whose CPU time lands within --rerun-band of its limit, either side,
// is measured again, up to twice more, and judged on its fastest: near the
// limit one measurement on a loaded machine says as much about the
// neighbours as about the program.
constexpr int MORE_RUNS = 2;

static bool near_limit(const Options& o, const Submission& s, std::int64_t cpu_us) {
  std::int64_t limit_us = static_cast<std::int64_t>(s.limit) * 100000;
  return o.rerun_band > 0 && cpu_us * 100 >= limit_us * (100 - o.rerun_band) &&
         cpu_us * 100 <= limit_us * (100 + o.rerun_band);
}

// The files one run leaves that another run of the same test overwrites.
constexpr const char* RUN_FILES[] = {".RAW", ".OUT", ".ERR"};
constexpr char SET_ASIDE[] = "-fastest";

// Moves the fastest run's files aside (back = false) or back over the
// last run's (back = true); drop removes the ones aside.
static bool set_aside(const Options& o, const Submission& s, const TestCase& t, bool back, bool drop,
                      std::string* error) {
  for (const char* ext : RUN_FILES) {
    std::string file = test_file(o, s, t, ext), aside = file + SET_ASIDE;
    int rc = drop ? unlink(aside.c_str()) : back ? rename(aside.c_str(), file.c_str()) : rename(file.c_str(), aside.c_str());
    if (rc != 0 && errno != ENOENT) {
      *error = "unable to keep " + file + " of the fastest run: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// One run of s on t into the test's files.
static bool run_once(const Options& options, const SandboxSetup& setup, const Submission& s, const TestCase& t,
                     int slot, BoxSpec* spec, BoxResult* box, RunRecord* r, std::string* error) {
  std::string raw = test_file(options, s, t, ".RAW");
  int raw_fd = open(raw.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (raw_fd < 0) {
    *error = "unable to create " + raw + ": " + std::strerror(errno);
    return false;
  }
  *spec = BoxSpec{};
  bool ran = run_kept(options, setup, s, t, slot, raw_fd, spec, box, r, error);
  close(raw_fd);
  return ran;
}

std::string expected_run_fingerprint(const Options& o, const Submission& s, const TestCase& t) {
  return run_fingerprint(s.program_print, t.input_hash,
                         run_settings_text(s.limit, o.memory_mib, o.file_size_mib, o.stack_mib,
                                           !o.no_sandbox, o.rerun_band, o.strict_line_ends));
}

// run_test, with the failure's words in *error.
static bool run_and_record(const Options& options, const SandboxSetup& setup, const Submission& s,
                           const TestCase& t, int slot, RunRecord* record, bool* interrupted,
                           std::string* error) {
  std::string raw = test_file(options, s, t, ".RAW");
  std::string ki = test_file(options, s, t, ".KI");
  BoxSpec spec;
  BoxResult box;
  if (!run_once(options, setup, s, t, slot, &spec, &box, record, error)) return false;
  *interrupted = box.interrupted;
  if (box.interrupted) return true;
  std::string measured = std::to_string(box.cpu_us);
  for (int again = 0; again < MORE_RUNS && near_limit(options, s, box.cpu_us); ++again) {
    BoxSpec next_spec;
    BoxResult next;
    RunRecord bytes;
    if (!set_aside(options, s, t, false, false, error) ||
        !run_once(options, setup, s, t, slot, &next_spec, &next, &bytes, error))
      return false;
    // An interrupted measurement is no measurement: the fastest so far stands.
    bool faster = !next.interrupted && next.cpu_us < box.cpu_us;
    if (!next.interrupted) measured += " " + std::to_string(next.cpu_us);
    if (!set_aside(options, s, t, !faster, faster, error)) return false;
    if (faster) {
      box = next;
      record->stdout_bytes = bytes.stdout_bytes;
      record->stderr_bytes = bytes.stderr_bytes;
    }
    if (next.interrupted) break;
  }
  if (measured.find(' ') != std::string::npos) record->cpu_us_runs = measured;

  RunRecord& r = *record;
  r.test = t.number;
  copy_box_result(box, &r);
  if (box.exec_error != 0) r.start_error = start_error_words(box.exec_error, s);
  r.stp_time = tenths_rounded_up(box.cpu_us);
  r.stp_status = stopwatch_status(box);
  std::int64_t bytes = r.output_bytes;
  r.output_limit = box.signal == SIGXFSZ || bytes >= spec.limits.file_size_bytes;
  r.out_of_memory = out_of_memory(box, spec.limits, r.output_limit);
  r.fingerprint = expected_run_fingerprint(options, s, t);
  r.evaluation_fingerprint = evaluation_fingerprint(r.fingerprint, t.reference_hash);

  if (!write_stopwatch(test_file(options, s, t, ".STP"), r.stp_time, r.stp_status)) {
    *error = "unable to write the stopwatch record: " + std::string(std::strerror(errno));
    return false;
  }
  if (bytes < 0) {
    unlink(raw.c_str());
  } else if (options.strict_line_ends) {
    if (rename(raw.c_str(), ki.c_str()) != 0) {
      *error = "unable to rename " + raw + ": " + std::strerror(errno);
      return false;
    }
  } else {
    bool ok;
    std::string bytes_out = read_whole(raw, &ok);
    if (!ok || !write_whole(ki, output_for_evaluator(bytes_out))) {
      *error = "unable to write " + ki + ": " + std::strerror(errno);
      return false;
    }
  }
  return write_run_record(test_file(options, s, t, ".RUN"), r, error);
}

bool run_test(const Options& options, const SandboxSetup& setup, const Submission& s, const TestCase& t,
              int slot, RunRecord* record, bool* interrupted, RunError* error) {
  error->kind = RunError::Kind::system;
  return run_and_record(options, setup, s, t, slot, record, interrupted, &error->message);
}
