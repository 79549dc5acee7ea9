// Takes memory a MiB at a time, touching it, until it is refused; then
// fails the way a program does that does not check.
#include "common.h"

int main(void) {
  for (;;) {
    char* p = malloc(1 << 20);
    if (!p) abort();
    memset(p, 1, 1 << 20);
  }
}
