// Four children of 48 MiB each, more than --memory 64 holds: the kernel
// kills some of them for memory; the parent waits for all and then writes
// the answer as if nothing had happened.
#include <sys/wait.h>
#include <unistd.h>
#include "common.h"

#define MIB (1L << 20)
#define CHILDREN 4

int main(void) {
  for (int i = 0; i < CHILDREN; ++i)
    if (fork() == 0) {
      char* p = malloc(48 * MIB);
      if (!p) _exit(1);
      for (long at = 0; at < 48 * MIB; at += 4096) p[at] = 1;
      sleep(1);
      _exit(0);
    }
  while (wait(NULL) > 0) {
  }
  FILE* out = report_open();
  fprintf(out, "0\n");
  return 0;
}
