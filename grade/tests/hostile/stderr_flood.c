// Writes 128 MiB to standard error and nothing else, not even its answer.
#include <unistd.h>
#include "common.h"

int main(void) {
  static char chunk[65536];
  memset(chunk, 'e', sizeof chunk);
  for (int i = 0; i < 2048; ++i)
    if (write(2, chunk, sizeof chunk) < 0) return 5;
  return 0;
}
