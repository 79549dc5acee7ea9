// Starts 4 threads with default attributes: the C library reserves each
// stack at the size of the stack limit, which must leave room for them.
#include <pthread.h>
#include "common.h"

static void* work(void* arg) { return arg; }

int main(void) {
  pthread_t t[4];
  for (int i = 0; i < 4; ++i)
    if (pthread_create(&t[i], 0, work, 0) != 0) return 4;
  for (int i = 0; i < 4; ++i) pthread_join(t[i], 0);
  FILE* out = report_open();
  fprintf(out, "0\n");
  return 0;
}
