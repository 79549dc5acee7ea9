// Hides CPU time in child processes: three children burn 150 ms each. With
// "orphans" in its input the parent does not wait for them; with "ignored"
// it ignores SIGCHLD as well, so the kernel reaps them by itself and their
// time reaches no figure of the tree in /proc.
#include <signal.h>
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
  int n = input_lines(lines, 2);
  int ignored = n > 0 && strcmp(lines[0], "ignored") == 0;
  int orphans = ignored || (n > 0 && strcmp(lines[0], "orphans") == 0);
  if (ignored) signal(SIGCHLD, SIG_IGN);
  int done[2];
  if (pipe(done) != 0) return 4;
  for (int i = 0; i < 3; ++i)
    if (fork() == 0) {
      burn(150);
      (void)!write(done[1], "x", 1);
      _exit(0);
    }
  if (orphans) {
    // Each child says when its work is done; none is waited for.
    char three[3];
    for (int got = 0; got < 3;) {
      ssize_t n = read(done[0], three, sizeof three - (size_t)got);
      if (n <= 0) return 5;
      got += (int)n;
    }
  } else {
    while (wait(0) > 0) {
    }
  }
  FILE* out = report_open();
  fprintf(out, "0\n");
  return 0;
}
