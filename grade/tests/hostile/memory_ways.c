// The common ways of running out of memory, each sized to go well past a
// box of 64 MiB; the input's first line names one. A box that bounds its
// total memory takes each to "out of memory", never to a crash.
#define _GNU_SOURCE
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include "common.h"

#define MIB (1L << 20)

static char big_static[100 * MIB];

// Kept from the optimiser: the pages are really written.
static void touch(char* p, long bytes) {
  for (long i = 0; i < bytes; i += 4096) p[i] = 1;
  __asm__ volatile("" : : "r"(p) : "memory");
}

// Touched from the top down, as a deep recursion would.
static void on_stack(void) {
  char frame[100 * MIB];
  for (long i = sizeof frame - 1; i >= 0; i -= 4096) frame[i] = 1;
  __asm__ volatile("" : : "r"(frame) : "memory");
}

static void* thread_part(void* arg) {
  (void)arg;
  char* p = malloc(20 * MIB);
  if (p) touch(p, 20 * MIB);
  sleep(2);
  return p;
}

int main(void) {
  char lines[1][512];
  input_lines(lines, 1);
  const char* way = lines[0];
  if (strcmp(way, "vector") == 0) {  // one large request, refused or not
    char* p = malloc(1024 * MIB);
    if (!p) abort();
    touch(p, 1024 * MIB);
  } else if (strcmp(way, "use") == 0) {  // granted, then used
    char* p = malloc(128 * MIB);
    if (p) memset(p, 1, 128 * MIB);
    __asm__ volatile("" : : "r"(p) : "memory");
  } else if (strcmp(way, "static") == 0) {
    touch(big_static, sizeof big_static);
  } else if (strcmp(way, "stack") == 0) {
    on_stack();
  } else if (strcmp(way, "checked") == 0) {  // a program that checks and says so
    for (;;) {
      char* p = malloc(MIB);
      if (!p) return 3;
      touch(p, MIB);
    }
  } else if (strcmp(way, "threads") == 0) {
    pthread_t t[8];
    for (int i = 0; i < 8; ++i)
      if (pthread_create(&t[i], 0, thread_part, 0) != 0) return 4;
    for (int i = 0; i < 8; ++i) pthread_join(t[i], 0);
  } else if (strcmp(way, "processes") == 0) {  // each alone under the limit
    for (int i = 0; i < 8; ++i)
      if (fork() == 0) {
        char* p = malloc(40 * MIB);
        if (p) touch(p, 40 * MIB);
        sleep(2);
        _exit(0);
      }
    while (wait(0) > 0) {
    }
  }
  FILE* out = report_open();
  fprintf(out, "0\n");
  return 0;
}
