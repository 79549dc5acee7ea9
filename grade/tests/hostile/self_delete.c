// A large program that deletes itself to make room, then takes 96 MiB: in a
// box whose room grew with the program, the room it freed would be its own.
// Reports whether the delete worked, then touches the memory and answers.
#include <errno.h>
#include <unistd.h>
#include "common.h"

#define MIB (1L << 20)

int main(int argc, char** argv) {
  (void)argc;
  int deleted = unlink(argv[0]) == 0;
  FILE* out = report_open();
  fprintf(out, "0\ndeleted %s\n", deleted ? "yes" : "no");
  fflush(out);
  char* p = malloc(96 * MIB);
  if (!p) return 5;
  for (long at = 0; at < 96 * MIB; at += 4096) p[at] = 1;
  fprintf(out, "held 96 MiB\n");
  return 0;
}
