// Two submissions in one: "leave" leaves behind everything a program can
// in its box (files wherever it may write, a detached process that holds
// memory, burns CPU and keeps an abstract socket bound, a SysV segment, a
// POSIX message queue, a key in each keyring, a variable in its
// environment, another working folder); "look", run next in the same
// place, says for each what it finds, one "name clean" or "name FOUND"
// line on standard output; "leave" says the same of what it left. Both
// also say whether they hold a capability in any of their sets.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <mqueue.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#define SHM_KEY 0x6c656674
#define QUEUE "/left-behind"
#define SOCKET_NAME "grade-left-behind"
#define HELD (32L << 20)

static const char* const PLACES[] = {"/box/left", "/tmp/left", "/dev/shm/left", "/var/tmp/left",
                                     "/left", "/run/left"};
static const int KEYRINGS[] = {KEY_SPEC_SESSION_KEYRING, KEY_SPEC_USER_KEYRING,
                               KEY_SPEC_USER_SESSION_KEYRING, KEY_SPEC_PROCESS_KEYRING,
                               KEY_SPEC_THREAD_KEYRING};

static socklen_t abstract(struct sockaddr_un* a) {
  memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  memcpy(a->sun_path + 1, SOCKET_NAME, sizeof SOCKET_NAME - 1);
  return (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + sizeof SOCKET_NAME - 1);
}

// Out of the run's process group and session, holding memory and the
// socket, and busy: what a run must never pass on.
static void detach(void) {
  if (fork() != 0) return;
  setsid();
  if (fork() != 0) _exit(0);
  char* held = malloc(HELD);
  if (held) memset(held, 1, HELD);
  struct sockaddr_un a;
  socklen_t len = abstract(&a);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s >= 0 && bind(s, (struct sockaddr*)&a, len) == 0) listen(s, 1);
  for (volatile unsigned long spin = 0;; ++spin) {
  }
}

static void leave(void) {
  for (size_t i = 0; i < sizeof PLACES / sizeof *PLACES; ++i) {
    int fd = open(PLACES[i], O_WRONLY | O_CREAT, 0666);
    if (fd >= 0) close(fd);
  }
  int shm = shmget(SHM_KEY, 1 << 20, IPC_CREAT | 0666);
  if (shm >= 0) {
    char* p = shmat(shm, NULL, 0);
    if (p != (void*)-1) memset(p, 1, 1 << 20);
  }
  struct mq_attr attr = {0, 4, 64, 0, {0}};
  mqd_t q = mq_open(QUEUE, O_CREAT | O_WRONLY, 0666, &attr);
  if (q != (mqd_t)-1) mq_send(q, "left", 4, 0);
  for (size_t i = 0; i < sizeof KEYRINGS / sizeof *KEYRINGS; ++i)
    syscall(SYS_add_key, "user", "left-behind", "x", 1, KEYRINGS[i]);
  setenv("LEFT_BEHIND", "1", 1);
  detach();
  if (chdir("/tmp") != 0) return;
  // Alive at the end of the run: the detached process has started.
  usleep(300000);
}

static void say(const char* name, int found) { printf("%s %s\n", name, found ? "FOUND" : "clean"); }

// Processes other than this one and the box's supervisor (pid 1).
static int strangers(void) {
  int count = 0;
  DIR* d = opendir("/proc");
  if (!d) return -1;
  for (struct dirent* e; (e = readdir(d));) {
    long pid = strtol(e->d_name, NULL, 10);
    if (pid > 1 && pid != getpid()) ++count;
  }
  closedir(d);
  return count;
}

// Any bit of /proc/self/status's Cap* lines (inheritable, permitted,
// effective, bounding, ambient).
static int capabilities(void) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 1;
  char line[256];
  int held = 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "Cap", 3) == 0) held |= strtoull(strchr(line, ':') + 1, NULL, 16) != 0;
  fclose(f);
  return held;
}

static void look(void) {
  for (size_t i = 0; i < sizeof PLACES / sizeof *PLACES; ++i) say(PLACES[i], access(PLACES[i], F_OK) == 0);
  say("process", strangers() != 0);
  say("shm", shmget(SHM_KEY, 0, 0) >= 0);
  say("queue", mq_open(QUEUE, O_RDONLY) != (mqd_t)-1);
  struct sockaddr_un a;
  socklen_t len = abstract(&a);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  say("socket", s >= 0 && connect(s, (struct sockaddr*)&a, len) == 0);
  int keys = 0;
  for (size_t i = 0; i < sizeof KEYRINGS / sizeof *KEYRINGS; ++i)
    keys += syscall(SYS_keyctl, KEYCTL_SEARCH, KEYRINGS[i], "user", "left-behind", 0) >= 0;
  say("key", keys != 0);
  say("environment", getenv("LEFT_BEHIND") != NULL);
  char here[256];
  say("folder", !getcwd(here, sizeof here) || strcmp(here, "/box") != 0);
  say("capabilities", capabilities());
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "leave") == 0) leave();
  look();
  return 0;
}
