// Inside a box: grade as the supervisor of one run. In the sandbox it is the
// box's pid 1, so every process of the run is its descendant, orphans come to
// it, and when it ends the kernel ends whatever is left. It
//   - copies the inputs into the box from descriptors the runner opened,
//   - starts the program with the limits of the table,
//   - watches the CPU time of the whole tree and the wall clock, and stops
//     the tree at either bound,
//   - kills and reaps every process, so that the CPU time of all of them,
//     threads and descendants included, has reached its own rusage,
//   - copies the outputs out as plain bytes, and reports on a pipe.
// Only then does the box end, and its tmpfs with it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "box/box.h"
#include "fail.h"

namespace {

constexpr long POLL_NS = 10'000'000;  // the clock of the tree's CPU accounting

struct Copy {
  int fd;
  long long number;  // mode of an input, max bytes of an output
  const char* name;
  bool any_case;     // an output: else a name that differs only in case
};

struct Plan {
  Limits limits{};
  int report = -1;
  Copy inputs[8];
  int input_count = 0;
  Copy outputs[8];
  int output_count = 0;
  const char* log = nullptr;
  int stdout_fd = -1;
  int stderr_fd = -1;
  char** command = nullptr;
};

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

bool copy_fd(int from, int to, long long max, long long* copied) {
  char chunk[65536];
  *copied = 0;
  // Between two files the kernel copies without us; a pipe or an error
  // falls back to reading and writing.
  for (ssize_t sent; *copied < max; *copied += sent) {
    sent = sendfile(to, from, nullptr, static_cast<std::size_t>(max - *copied));
    if (sent < 0 && errno == EINTR) {
      sent = 0;
      continue;
    }
    if (sent < 0 && *copied == 0) break;
    if (sent < 0) return false;
    if (sent == 0) return true;
  }
  while (*copied < max) {
    long long want = max - *copied < static_cast<long long>(sizeof chunk) ? max - *copied
                                                                         : sizeof chunk;
    ssize_t got = read(from, chunk, static_cast<std::size_t>(want));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, chunk + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    *copied += got;
  }
  return true;
}

// A whole number of the runner's arguments; anything else is a broken call.
long long whole(const char* text) {
  char* end;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != 0) die_plain("bad number argument");
  return value;
}

Copy parse_copy(const char* text) {
  Copy c{};
  char* end;
  c.fd = static_cast<int>(std::strtol(text, &end, 10));
  if (*end != ':') die_plain("bad copy argument");
  c.number = std::strtoll(end + 1, &end, 10);
  if (*end != ':') die_plain("bad copy argument");
  c.name = end + 1;
  return c;
}

Plan read_plan(int argc, char** argv) {
  Plan p;
  int i = 2;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const char* a = argv[i];
    const char* eq = std::strchr(a, '=');
    if (!eq) die_plain("bad argument");
    std::string key(a, static_cast<std::size_t>(eq - a));
    const char* v = eq + 1;
    if (key == "cpu_ms") p.limits.cpu_ms = whole(v);
    else if (key == "wall_ms") p.limits.wall_ms = whole(v);
    else if (key == "memory") p.limits.memory_bytes = whole(v);
    else if (key == "fsize") p.limits.file_size_bytes = whole(v);
    else if (key == "nofile") p.limits.open_files = whole(v);
    else if (key == "nproc") p.limits.processes = whole(v);
    else if (key == "report") p.report = static_cast<int>(whole(v));
    else if (key == "log") p.log = v;
    else if (key == "in" && p.input_count < 8) p.inputs[p.input_count++] = parse_copy(v);
    else if (key == "out" && p.output_count < 8) p.outputs[p.output_count++] = parse_copy(v);
    else if (key == "outcase" && p.output_count < 8) {
      p.outputs[p.output_count] = parse_copy(v);
      p.outputs[p.output_count++].any_case = true;
    }
    else if (key == "stdout") p.stdout_fd = static_cast<int>(whole(v));
    else if (key == "stderr") p.stderr_fd = static_cast<int>(whole(v));
    else die_plain("bad argument");
  }
  if (i + 1 >= argc || p.report < 0) die_plain("no command");
  p.command = argv + i + 1;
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

long long tree_cpu_us() {
  static const long long us_per_tick = 1000000LL / sysconf(_SC_CLK_TCK);
  int count = scan_procs();
  descendants(count, mine_flags);
  long long ticks = 0;
  for (int i = 0; i < count; ++i)
    if (mine_flags[i]) ticks += procs[i].ticks;
  return reaped_cpu_us() + ticks * us_per_tick;
}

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

// Between fork and exec: the program's descriptors, its limits and its
// environment. `exec_report` is close-on-exec: an exec that fails writes its
// errno there, one that succeeds closes it unwritten.
[[noreturn]] void start_program(const Plan& p, const sigset_t& old_mask, int exec_report) {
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
  dup2(p.stdout_fd >= 0 ? p.stdout_fd : out, 1);
  dup2(p.stderr_fd >= 0 ? p.stderr_fd : out, 2);
  // Every descriptor but the three and the exec report.
  int report = fcntl(exec_report, F_DUPFD_CLOEXEC, 3);
  if (report < 0) _exit(127);
  if (report > 3) close_range(3, static_cast<unsigned>(report) - 1, 0);
  close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  if (apply_limits(p.limits) != 0) _exit(127);
  static char path[] = "PATH=/usr/local/bin:/usr/bin:/bin";
  static char lang[] = "LC_ALL=C";
  static char tmp[] = "TMPDIR=/tmp";
  static char home[4200] = "HOME=";
  if (!getcwd(home + 5, sizeof home - 5)) home[5] = 0;
  char* env[] = {path, lang, tmp, home, nullptr};
  execve(p.command[0], p.command, env);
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

// The output's file: the exact name, else the first name in byte order that
// differs from it only in ASCII case (as the kit's file layer finds names).
// Opened without following a link; -1 when there is none.
int open_output(const Copy& c) {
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

}  // namespace

void supervise(int argc, char** argv) {
  // Not dumpable: the program, the same user, can neither trace us nor open
  // our descriptors through /proc.
  prctl(PR_SET_DUMPABLE, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  Plan p = read_plan(argc, argv);

  for (int i = 0; i < p.input_count; ++i) {
    const Copy& c = p.inputs[i];
    int to = open(c.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(c.number));
    long long copied;
    if (to < 0 || !copy_fd(c.fd, to, 1LL << 40, &copied)) die(c.name);
    if (fchmod(to, static_cast<mode_t>(c.number)) != 0 || close(to) != 0) die(c.name);
    close(c.fd);
  }

  sigset_t chld, old_mask;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old_mask);

  int exec_pipe[2];
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) die("pipe");
  long long started = monotonic_us();
  pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) start_program(p, old_mask, exec_pipe[1]);
  close(exec_pipe[1]);
  int exec_error = exec_outcome(exec_pipe[0]);

  int status = 0;
  bool ended = false;
  Stop stopped = Stop::none;
  long long ended_at = 0;
  while (!ended) {
    long long now = monotonic_us();
    long long left_us = p.limits.wall_ms * 1000 - (now - started);
    if (left_us <= 0) {
      stopped = Stop::wall;
      break;
    }
    struct timespec wait = {0, left_us * 1000 < POLL_NS ? left_us * 1000 : POLL_NS};
    sigtimedwait(&chld, nullptr, &wait);
    int st;
    for (pid_t got; (got = waitpid(-1, &st, WNOHANG)) > 0;)
      if (got == child) {
        status = st;
        ended = true;
        ended_at = monotonic_us();
      }
    if (!ended && tree_cpu_us() >= p.limits.cpu_ms * 1000) {
      stopped = Stop::cpu;
      break;
    }
  }
  if (!ended_at) ended_at = monotonic_us();

  // The run is over when its first process ends: whatever it left behind is
  // killed, and every process is reaped so that its time reaches our rusage.
  for (;;) {
    kill_tree();
    int st;
    pid_t got;
    while ((got = waitpid(-1, &st, WNOHANG)) > 0)
      if (got == child && !ended) {
        status = st;
        ended = true;
      }
    if (got < 0 && errno == ECHILD) break;
    struct timespec pause = {0, 1'000'000};
    nanosleep(&pause, nullptr);
  }

  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  long long cpu_us = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL +
                     ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
  bool exited = stopped == Stop::none && WIFEXITED(status);
  int signal_number = stopped == Stop::none && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // The per-process backstop and the bound are the same stop: for time.
  if (stopped == Stop::none && (signal_number == SIGXCPU || cpu_us >= p.limits.cpu_ms * 1000)) {
    stopped = Stop::cpu;
    exited = false;
    signal_number = 0;
  }

  char report[1024];
  int len = std::snprintf(report, sizeof report,
                          "cpu_us %lld\nwall_us %lld\nmemory_kib %ld\nexited %d\nexit_code %d\n"
                          "signal %d\nstopped %d\nexec_error %d\n",
                          cpu_us, ended_at - started, ru.ru_maxrss, exited ? 1 : 0,
                          exited ? WEXITSTATUS(status) : 0, signal_number,
                          static_cast<int>(stopped), exec_error);
  for (int i = 0; i < p.output_count; ++i) {
    const Copy& c = p.outputs[i];
    long long copied = -1;
    // The program may have left a link, a pipe or a folder under the name:
    // only a regular file's bytes are taken, and nothing of it is followed.
    int from = open_output(c);
    struct stat st;
    if (from >= 0 && fstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
      if (!copy_fd(from, c.fd, c.number, &copied)) die("copying out");
    }
    if (from >= 0) close(from);
    close(c.fd);
    len += std::snprintf(report + len, sizeof report - static_cast<std::size_t>(len),
                         "output %lld\n", copied);
  }
  for (int done = 0; done < len;) {
    ssize_t put = write(p.report, report + done, static_cast<std::size_t>(len - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) die("report");
    done += static_cast<int>(put);
  }
  // _exit: no exit handlers, no leak check of a sanitizer build in the box.
  _exit(0);
}
