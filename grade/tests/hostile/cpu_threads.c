// Hides CPU time in threads: four threads burn the milliseconds of thread
// CPU time of its input each (150 without).
#include <pthread.h>
#include <time.h>
#include "common.h"

static long ms = 150;

static void* burn(void* unused) {
  (void)unused;
  struct timespec t;
  do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  while (t.tv_sec * 1000 + t.tv_nsec / 1000000 < ms);
  return 0;
}

int main(void) {
  char lines[2][512];
  if (input_lines(lines, 2) > 0 && atol(lines[0]) > 0) ms = atol(lines[0]);
  pthread_t t[4];
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 1 << 20);
  for (int i = 0; i < 4; ++i)
    if (pthread_create(&t[i], &small, burn, 0) != 0) return 4;
  for (int i = 0; i < 4; ++i) pthread_join(t[i], 0);
  FILE* out = report_open();
  fprintf(out, "0\n");
  return 0;
}
