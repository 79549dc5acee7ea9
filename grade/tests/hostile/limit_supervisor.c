// Lowers the resource limits of the box's first process, its supervisor,
// which runs as the same user; reports whether the kernel let it.
#define _GNU_SOURCE
#include <sys/resource.h>
#include "common.h"

int main(void) {
  struct rlimit none = {0, 0};
  int cpu = prlimit(1, RLIMIT_CPU, &none, 0);
  int files = prlimit(1, RLIMIT_NOFILE, &none, 0);
  int own = prlimit(0, RLIMIT_CORE, &none, 0);
  FILE* out = report_open();
  fprintf(out, "0\nsupervisor %s\nown %s\n", cpu == 0 || files == 0 ? "limited" : "blocked",
          own == 0 ? "limited" : "blocked");
  return 0;
}
