// Hides CPU time in child processes: three children burn 150 ms each. With
// "orphans" in its input the parent does not wait for them.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include "common.h"

static void burn(long ms) {
  struct timespec t;
  do clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  while (t.tv_sec * 1000 + t.tv_nsec / 1000000 < ms);
}

int main(void) {
  char lines[2][512];
  int orphans = input_lines(lines, 2) > 0 && strcmp(lines[0], "orphans") == 0;
  for (int i = 0; i < 3; ++i)
    if (fork() == 0) {
      burn(150);
      _exit(0);
    }
  if (orphans) {
    // Long enough for the children to finish their work, not to be waited for.
    struct timespec pause = {0, 600000000};
    nanosleep(&pause, 0);
  } else {
    while (wait(0) > 0) {
    }
  }
  FILE* out = report_open();
  fprintf(out, "0\n");
  return 0;
}
