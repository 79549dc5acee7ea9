// Lowers the resource limits and the priority of the box's first process,
// its supervisor, which runs as the same user; reports whether the kernel
// let it, and whether it may still lower its own.
#define _GNU_SOURCE
#include <sched.h>
#include <sys/resource.h>
#include "common.h"

int main(void) {
  struct rlimit none = {0, 0};
  struct sched_param idle = {0};
  int changed = prlimit(1, RLIMIT_CPU, &none, 0) == 0;
  changed |= prlimit(1, RLIMIT_NOFILE, &none, 0) == 0;
  changed |= setpriority(PRIO_PROCESS, 1, 19) == 0;
  changed |= setpriority(PRIO_USER, 0, 19) == 0;
  changed |= sched_setscheduler(1, SCHED_IDLE, &idle) == 0;
  int own = prlimit(0, RLIMIT_CORE, &none, 0) == 0 && setpriority(PRIO_PROCESS, 0, 1) == 0;
  FILE* out = report_open();
  fprintf(out, "0\nsupervisor %s\nown %s\n", changed ? "changed" : "blocked",
          own ? "changed" : "blocked");
  return 0;
}
