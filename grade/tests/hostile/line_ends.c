// Answers 5 with a lone LF, then tells how many CRs its input held.
#include "common.h"

int main(void) {
  FILE* in = fopen("harom.be", "rb");
  int c, cr = 0;
  while (in && (c = fgetc(in)) != EOF) cr += c == '\r';
  FILE* out = report_open();
  fprintf(out, "5\ncr %d\n", cr);
  return 0;
}
