// Leaves a daemon behind: a grandchild in its own session that lives on,
// then answers at once.
#include <unistd.h>
#include "common.h"

int main(void) {
  if (fork() == 0) {
    setsid();
    if (fork() == 0) {
      for (;;) sleep(1);
    }
    _exit(0);
  }
  FILE* out = report_open();
  fprintf(out, "0\n");
  return 0;
}
