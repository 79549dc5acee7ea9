// Inside a box: grade as the supervisor of one run. In the sandbox it is the
// box's pid 1, so every process of the run is its descendant, orphans come to
// it, and when it ends the kernel ends whatever is left. It
//   - copies the inputs into the box from descriptors the runner opened,
//   - starts the program with the limits of the table,
//   - watches the CPU time of the whole tree (the box's control group, or
//     /proc and its own rusage without one) and the wall clock, and stops
//     the tree at either bound,
//   - kills and reaps every process, so that the CPU time of all of them,
//     threads and descendants included, is counted,
//   - copies the outputs out as plain bytes, and reports on a pipe.
// Only then does the box end, and its tmpfs with it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <strings.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box/box.h"
#include "box/cgroup.h"
#include "box/plan.h"
#include "box/slot.h"
#include "fail.h"

namespace {

constexpr long POLL_NS = 10'000'000;  // the clock of the tree's CPU accounting
constexpr std::size_t USAGE_TEXT_CAPACITY = 4096;  // cpu.stat is a few lines
constexpr int EXEC_BUSY_TRIES = 100;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "grade: fatal: box supervisor: %s: %s\n", what, std::strerror(errno));
  _exit(EXIT_SYSTEM);
}

[[noreturn]] void die_plain(const char* what) {
  std::fprintf(stderr, "grade: fatal: box supervisor: %s\n", what);
  _exit(EXIT_SYSTEM);
}

long long monotonic_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

// 0 or the errno of the failed read or write.
int copy_fd(int from, int to, long long max, long long* copied) {
  *copied = 0;
  // Between two files the kernel copies without us; a pipe or an error
  // falls back to reading and writing.
  for (ssize_t sent; *copied < max; *copied += sent) {
    sent = sendfile(to, from, nullptr, static_cast<std::size_t>(max - *copied));
    if (sent < 0 && errno == EINTR) {
      sent = 0;
      continue;
    }
    if (sent < 0 && *copied == 0 && (errno == EINVAL || errno == ENOSYS)) break;
    if (sent < 0) return errno;
    if (sent == 0) return 0;
  }
  std::string chunk;
  while (*copied < max) {
    chunk.clear();
    std::size_t want = static_cast<std::size_t>(max - *copied < 65536 ? max - *copied : 65536);
    int e = read_all(from, &chunk, want);
    if (e) return e;
    if (chunk.empty()) break;
    e = write_all(to, chunk.data(), chunk.size());
    if (e) return e;
    *copied += static_cast<long long>(chunk.size());
    if (chunk.size() < want) break;
  }
  return 0;
}

Plan read_plan(int argc, char** argv) {
  Plan p;
  const char* wrong = plan_parse(argc, argv, 2, &p);
  if (wrong) die_plain(wrong);
  return p;
}

// One process of /proc: its parent and its CPU ticks, its reaped children's
// included.
struct ProcEntry {
  pid_t pid, ppid;
  long long ticks;
};

constexpr int PROC_CAPACITY = 4096;
ProcEntry procs[PROC_CAPACITY];

int scan_procs() {
  int count = 0;
  DIR* dir = opendir("/proc");
  if (!dir) return 0;
  pid_t self = getpid();
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
    if (pid == self || count == PROC_CAPACITY) continue;
    char path[64], buf[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t got = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (got <= 0) continue;
    buf[got] = 0;
    // The name may hold blanks and parentheses: fields start after the last ")".
    char* p = std::strrchr(buf, ')');
    if (!p) continue;
    long long field[18] = {};
    int n = 3;
    for (char* tok = std::strtok(p + 2, " "); tok && n < 18; tok = std::strtok(nullptr, " "), ++n)
      field[n] = std::strtoll(tok, nullptr, 10);
    procs[count++] = {pid, static_cast<pid_t>(field[4]),
                      field[14] + field[15] + field[16] + field[17]};
  }
  closedir(dir);
  return count;
}

// Marks which entries descend from us; in the sandbox that is all of them,
// without it the rest of the machine is in /proc too.
int descendants(int count, bool* mine) {
  pid_t self = getpid();
  for (int i = 0; i < count; ++i) mine[i] = procs[i].ppid == self;
  for (bool grew = true; grew;) {
    grew = false;
    for (int i = 0; i < count; ++i) {
      if (mine[i]) continue;
      for (int j = 0; j < count; ++j)
        if (mine[j] && procs[j].pid == procs[i].ppid) {
          mine[i] = grew = true;
          break;
        }
    }
  }
  int n = 0;
  for (int i = 0; i < count; ++i) n += mine[i];
  return n;
}

bool mine_flags[PROC_CAPACITY];

long long reaped_cpu_us() {
  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
         ru.ru_stime.tv_usec;
}

long long own_cpu_us() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
         ru.ru_stime.tv_usec;
}

// The group's usage: every process of the box, the reaped, the killed and
// those that no one waits for alike.
long long group_cpu_us(const Plan& p) {
  char text[USAGE_TEXT_CAPACITY];
  ssize_t got = pread(p.usage, text, sizeof text - 1, 0);
  if (got < 0) die("reading the group's CPU usage");
  text[got] = 0;
  return cg_usage_us(text);
}

// The CPU of the program's tree so far. With a group: the group's since the
// program started, less the supervisor's own. Without: /proc, which misses
// children that the kernel reaped by itself.
struct CpuClock {
  const Plan& plan;
  long long group_start = 0, own_start = 0;

  void start() {
    if (plan.usage >= 0) group_start = group_cpu_us(plan);
    own_start = own_cpu_us();
  }
  long long now() const {
    if (plan.usage < 0) {
      int count = scan_procs();
      descendants(count, mine_flags);
      static const long long us_per_tick = 1000000LL / sysconf(_SC_CLK_TCK);
      long long ticks = 0;
      for (int i = 0; i < count; ++i)
        if (mine_flags[i]) ticks += procs[i].ticks;
      return reaped_cpu_us() + ticks * us_per_tick;
    }
    return group_cpu_us(plan) - group_start - (own_cpu_us() - own_start);
  }
  // After every process is reaped.
  long long total() const { return plan.usage < 0 ? reaped_cpu_us() : now(); }
};

// Kills every process of the run that is still there. As pid 1 of the box
// one kill reaches them all; without the sandbox they are found in /proc.
void kill_tree() {
  if (getpid() == 1) {
    kill(-1, SIGKILL);
    return;
  }
  int count = scan_procs();
  descendants(count, mine_flags);
  for (int i = 0; i < count; ++i)
    if (mine_flags[i]) kill(procs[i].pid, SIGKILL);
}

// The program's standard output and error as drained pipes: the first
// `keep` bytes of each go to its descriptor, the rest is read and dropped.
// One pipe serves both when they go to the same place, so that their lines
// stay in order.
struct Stream {
  int pipe = -1;          // the read end, non-blocking; -1 when closed
  int to = -1;
  long long kept = 0;
  long long seen = -1;    // all that came through; -1 without a pipe
};

struct Streams {
  Stream out, err;
  int out_end = -1, err_end = -1;  // the write ends the program gets
  long long keep = 0;
};

constexpr std::size_t DRAIN_CHUNK = 65536;
char drain_buffer[DRAIN_CHUNK];

void open_stream(int to, Stream* s, int* end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) die("pipe");
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  // A larger pipe: fewer wake-ups for a program that writes much.
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  s->pipe = ends[0];
  s->to = to;
  s->seen = 0;
  *end = ends[1];
}

Streams open_streams(const Plan& p) {
  Streams s;
  s.keep = p.stream_bytes;
  if (s.keep <= 0) return s;
  if (p.stdout_fd >= 0) open_stream(p.stdout_fd, &s.out, &s.out_end);
  if (p.stderr_fd >= 0 && p.stderr_fd == p.stdout_fd) s.err_end = s.out_end;
  else if (p.stderr_fd >= 0) open_stream(p.stderr_fd, &s.err, &s.err_end);
  return s;
}

// Reads what the pipe holds now; at its end, or after the program when
// `last`, closes it.
void drain(Stream* s, long long keep, bool last) {
  while (s->pipe >= 0) {
    ssize_t got = read(s->pipe, drain_buffer, sizeof drain_buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      s->seen += got;
      long long room = keep - s->kept;
      std::size_t take = static_cast<std::size_t>(room < got ? (room > 0 ? room : 0) : got);
      // A diagnostic that cannot be kept is lost, not the run.
      if (take > 0 && write_all(s->to, drain_buffer, take) == 0) s->kept += static_cast<long long>(take);
      else if (take > 0) s->kept = keep;
      continue;
    }
    if (got == 0 || last || errno != EAGAIN) {
      close(s->pipe);
      s->pipe = -1;
    }
    return;
  }
}

// The child's side of the exec report: on a failed exec it writes errno to
// `exec_report`, whose end the kernel closes at a good one.
[[noreturn]] void start_program(const Plan& p, const Streams& streams, const sigset_t& old_mask,
                                int exec_report) {
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  // A signal ignored above grade (by nohup, say) would stay ignored across
  // exec; those a program may meet are set back.
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGXCPU, SIGXFSZ,
                SIGUSR1, SIGUSR2})
    signal(s, SIG_DFL);
  int in = open("/dev/null", O_RDONLY);
  int out = p.log ? open(p.log, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644)
                  : open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0) _exit(127);
  dup2(in, 0);
  int to_out = streams.out_end >= 0 ? streams.out_end : p.stdout_fd;
  int to_err = streams.err_end >= 0 ? streams.err_end : p.stderr_fd;
  dup2(to_out >= 0 ? to_out : out, 1);
  dup2(to_err >= 0 ? to_err : out, 2);
  // Every descriptor but the three and the exec report.
  int report = fcntl(exec_report, F_DUPFD_CLOEXEC, 3);
  if (report < 0) _exit(127);
  if (report > 3) close_range(3, static_cast<unsigned>(report) - 1, 0);
  close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  if (apply_limits(p.limits, p.usage >= 0) != 0) _exit(127);
  static char path[] = "PATH=/usr/local/bin:/usr/bin:/bin";
  static char lang[] = "LC_ALL=C";
  static char tmp[] = "TMPDIR=/tmp";
  static char home[4200] = "HOME=";
  if (!getcwd(home + 5, sizeof home - 5)) home[5] = 0;
  char* env[] = {path, lang, tmp, home, nullptr};
  // A program staged a moment ago may still be open for writing in a child
  // that another box's start forked and has not yet replaced: the kernel
  // says "busy" until that child's exec closes it.
  for (int tries = 0; tries < EXEC_BUSY_TRIES; ++tries) {
    execve(p.command[0], p.command, env);
    if (errno != ETXTBSY) break;
    struct timespec pause = {0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

// The errno of a failed exec, or 0 once the program runs: the read ends at
// the exec, when the kernel closes the child's end.
int exec_outcome(int exec_report) {
  int error = 0;
  for (;;) {
    ssize_t got = read(exec_report, &error, sizeof error);
    if (got < 0 && errno == EINTR) continue;
    close(exec_report);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
  }
}

[[noreturn]] void send_report(const Plan& p, const BoxResult& r) {
  char report[REPORT_CAPACITY];
  std::size_t len = report_format(r, report, sizeof report);
  if (len == 0) die_plain("the report does not fit");
  errno = write_all(p.report, report, len);
  if (errno) die("report");
  // A slot's test goes back to the slot's group before grade sees the end
  // of its report: its namespaces, torn down as it exits, no longer hold
  // grade, which empties the test's group next. Where the kernel refuses,
  // grade's kill ends it as before.
  for (int i = 0; i < p.leave_count; ++i) (void)!write(p.leaves[i], "0", 1);
  close(p.report);
  // _exit: no exit handlers, no leak check of a sanitizer build in the box.
  _exit(0);
}

// An input that does not fit the box (a full tmpfs, the group's memory) is
// the submission's: reported, and nothing runs.
bool copy_inputs(const Plan& p) {
  for (int i = 0; i < p.input_count; ++i) {
    const PlanCopy& c = p.inputs[i];
    int to = open(c.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(c.number));
    long long copied;
    int e = to < 0 ? errno : copy_fd(c.fd, to, 1LL << 40, &copied);
    if (e == ENOSPC || e == EFBIG || e == ENOMEM || e == EDQUOT) return false;
    if (e) die(c.name);
    if (fchmod(to, static_cast<mode_t>(c.number)) != 0 || close(to) != 0) die(c.name);
    close(c.fd);
  }
  return true;
}

// The output's file: the exact name, else the first name in byte order that
// differs from it only in ASCII case (as the kit's file layer finds names).
// Opened without following a link; -1 when there is none.
int open_output(const PlanCopy& c) {
  int fd = open(c.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT || !c.any_case) return fd;
  DIR* dir = opendir(".");
  if (!dir) return -1;
  char best[256] = "";
  while (struct dirent* e = readdir(dir))
    if (strcasecmp(e->d_name, c.name) == 0 && std::strlen(e->d_name) < sizeof best &&
        (best[0] == 0 || std::strcmp(e->d_name, best) < 0))
      std::strcpy(best, e->d_name);
  closedir(dir);
  return best[0] ? open(best, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
}

// What the program left under each output name, copied out: a regular
// file's bytes only, nothing followed (a link, a pipe or a folder may be
// there). -1 when there is none.
void copy_outputs(const Plan& p, BoxResult* r) {
  for (int i = 0; i < p.output_count; ++i) {
    const PlanCopy& c = p.outputs[i];
    long long copied = -1;
    int from = open_output(c);
    struct stat st;
    if (from >= 0 && fstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
      errno = copy_fd(from, c.fd, c.number, &copied);
      if (errno) die("copying out");
    }
    if (from >= 0) close(from);
    close(c.fd);
    r->output_bytes.push_back(copied);
  }
}

struct Ending {
  int status = 0;
  bool ended = false;
  Stop stopped = Stop::none;
  long long wall_us = 0;
};

// Waits for the program's first process, stopping the tree at a bound, and
// on SIGTERM (grade is being interrupted) ends the box at once.
Ending watch(const Plan& p, pid_t child, int signals, Streams& streams, const CpuClock& clock,
             long long started) {
  Ending e;
  while (!e.ended) {
    long long left_us = p.limits.wall_ms * 1000 - (monotonic_us() - started);
    if (left_us <= 0) {
      e.stopped = Stop::wall;
      break;
    }
    long long wait_us = left_us < POLL_NS / 1000 ? left_us : POLL_NS / 1000;
    struct pollfd fds[3] = {{signals, POLLIN, 0}, {streams.out.pipe, POLLIN, 0},
                            {streams.err.pipe, POLLIN, 0}};
    poll(fds, 3, static_cast<int>((wait_us + 999) / 1000));
    struct signalfd_siginfo info;
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      if (info.ssi_signo == SIGTERM) {
        kill_tree();
        _exit(EXIT_SYSTEM);
      }
    drain(&streams.out, streams.keep, false);
    drain(&streams.err, streams.keep, false);
    int st;
    for (pid_t got; (got = waitpid(-1, &st, WNOHANG)) > 0;)
      if (got == child) {
        e.status = st;
        e.ended = true;
        e.wall_us = monotonic_us() - started;
      }
    if (!e.ended && clock.now() >= p.limits.cpu_ms * 1000) {
      e.stopped = Stop::cpu;
      break;
    }
  }
  if (!e.wall_us) e.wall_us = monotonic_us() - started;
  return e;
}

// The run is over when its first process ends: whatever it left behind is
// killed, and every process is reaped so that its time reaches our rusage.
void reap_all(pid_t child, Ending* e) {
  for (;;) {
    kill_tree();
    int st;
    pid_t got;
    while ((got = waitpid(-1, &st, WNOHANG)) > 0)
      if (got == child && !e->ended) {
        e->status = st;
        e->ended = true;
      }
    if (got < 0 && errno == ECHILD) break;
    struct timespec pause = {0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

void supervise(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[2], SLOT_WORD) == 0) {
    char* end = nullptr;
    long socket = argc == 4 ? std::strtol(argv[3], &end, 10) : -1;
    if (socket < 0 || socket > 0xffff || !end || *end != 0) die_plain("a slot without its socket");
    supervise_slot(static_cast<int>(socket));
  }
  Plan p = read_plan(argc, argv);
  supervise_plan(p);
}

void supervise_plan(const Plan& p) {
  // Not dumpable: the program, the same user, can neither trace us nor open
  // our descriptors through /proc.
  prctl(PR_SET_DUMPABLE, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  BoxResult r;
  if (!copy_inputs(p)) {
    r.too_large = true;
    for (int i = 0; i < p.output_count; ++i) r.output_bytes.push_back(-1);
    send_report(p, r);
  }

  sigset_t wake, old_mask;
  sigemptyset(&wake);
  sigaddset(&wake, SIGCHLD);
  // Without the sandbox grade ends the box with SIGTERM. As pid 1 of a box
  // it ends the box with the pid namespace, and a SIGTERM can come only
  // from the program: unwatched, the kernel drops it.
  if (getpid() != 1) sigaddset(&wake, SIGTERM);
  sigprocmask(SIG_BLOCK, &wake, &old_mask);

  int signals = signalfd(-1, &wake, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) die("signalfd");
  Streams streams = open_streams(p);
  CpuClock clock{p};
  clock.start();
  long long started = monotonic_us();
  int exec_pipe[2];
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) die("pipe");
  pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) start_program(p, streams, old_mask, exec_pipe[1]);
  close(exec_pipe[1]);
  if (streams.out_end >= 0) close(streams.out_end);
  if (streams.err_end >= 0 && streams.err_end != streams.out_end) close(streams.err_end);
  r.exec_error = exec_outcome(exec_pipe[0]);
  Ending e = watch(p, child, signals, streams, clock, started);
  reap_all(child, &e);
  // Whatever the tree wrote before it ended; a write end that outlives it
  // (sent away over a socket) is not waited for.
  drain(&streams.out, streams.keep, true);
  drain(&streams.err, streams.keep, true);
  r.stdout_bytes = streams.out.seen;
  r.stderr_bytes = streams.err.seen;

  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  r.cpu_us = clock.total();
  r.wall_us = e.wall_us;
  r.memory_kib = ru.ru_maxrss;
  r.stopped = e.stopped;
  r.exited = e.stopped == Stop::none && WIFEXITED(e.status);
  r.exit_code = r.exited ? WEXITSTATUS(e.status) : 0;
  r.signal = e.stopped == Stop::none && WIFSIGNALED(e.status) ? WTERMSIG(e.status) : 0;
  // The per-process backstop and the bound are the same stop: for time.
  if (r.stopped == Stop::none && (r.signal == SIGXCPU || r.cpu_us >= p.limits.cpu_ms * 1000)) {
    r.stopped = Stop::cpu;
    r.exited = false;
    r.signal = 0;
  }
  copy_outputs(p, &r);
  send_report(p, r);
}
