// Reports the cores the box may run on (from /proc/self/status) and when,
// on the machine's monotonic clock, it ran; burns 200 ms of CPU between.
// With "spread" in its input it first asks for every core.
#define _GNU_SOURCE
#include <sched.h>
#include <time.h>
#include "common.h"

static long long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

int main(void) {
  char lines[1][512];
  if (input_lines(lines, 1) > 0 && strcmp(lines[0], "spread") == 0) {
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &all);
    sched_setaffinity(0, sizeof all, &all);
  }
  long long start = now_us();
  struct timespec t;
  do clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  while (t.tv_sec * 1000 + t.tv_nsec / 1000000 < 200);
  char status[8192] = "", *allowed = 0;
  FILE* f = fopen("/proc/self/status", "r");
  if (f) {
    size_t n = fread(status, 1, sizeof status - 1, f);
    status[n] = 0;
    fclose(f);
    allowed = strstr(status, "Cpus_allowed_list:");
  }
  FILE* out = report_open();
  fprintf(out, "0\ncores %s\nfrom %lld\nto %lld\n", allowed ? strtok(allowed + 18, " \t\n") : "?",
          start, now_us());
  return 0;
}
