// Reports its user id and on how many cores it may run.
#define _GNU_SOURCE
#include <sched.h>
#include <unistd.h>
#include "common.h"

int main(void) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  FILE* out = report_open();
  fprintf(out, "0\nuid %d\ncores %d\n", (int)getuid(), CPU_COUNT(&set));
  return 0;
}
