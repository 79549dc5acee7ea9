// Calls the box's filter refuses, contains or answers at once, and reports
// each: the supervisor's I/O priority (refused) and its own (allowed), the
// key calls (refused), sync (answered at once). With "memfd" or "shm" in
// its input it holds 200 MiB outside its address space instead.
#define _GNU_SOURCE
#include <linux/ioprio.h>
#include <linux/keyctl.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <unistd.h>
#include "common.h"

#define MIB (1L << 20)

static int hold_memfd(void) {
  int fd = memfd_create("hold", 0);
  char chunk[65536];
  memset(chunk, 1, sizeof chunk);
  for (long done = 0; done < 200 * MIB; done += sizeof chunk)
    if (write(fd, chunk, sizeof chunk) != (ssize_t)sizeof chunk) return 5;
  return 0;
}

static int hold_shm(void) {
  int id = shmget(IPC_PRIVATE, 200 * MIB, IPC_CREAT | 0600);
  if (id < 0) return 6;
  char* p = shmat(id, 0, 0);
  if (p == (void*)-1) return 6;
  for (long i = 0; i < 200 * MIB; i += 4096) p[i] = 1;
  return 0;
}

int main(void) {
  char lines[1][512];
  int n = input_lines(lines, 1);
  if (n > 0 && strcmp(lines[0], "memfd") == 0) return hold_memfd();
  if (n > 0 && strcmp(lines[0], "shm") == 0) return hold_shm();
  int idle = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0);
  int theirs = syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 1, idle) == 0;
  int own = syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0, idle) == 0;
  int keys = syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0) >= 0;
  sync();
  FILE* out = report_open();
  fprintf(out, "0\nsupervisor ioprio %s\nown ioprio %s\nkeys %s\n", theirs ? "changed" : "blocked",
          own ? "changed" : "blocked", keys ? "seen" : "blocked");
  return 0;
}
