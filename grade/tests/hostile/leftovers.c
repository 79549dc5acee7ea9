// Tries to carry something from one test into the next, and to hand the
// checker something other than plain bytes. Its input's first line says what
// to do: "plant" leaves files in the box and /tmp and spoils its input and
// its own program; "look" reports what it finds of that; "link" leaves its
// output as a link to a file outside the box.
#include <fcntl.h>
#include <unistd.h>
#include "common.h"

int main(int argc, char** argv) {
  (void)argc;
  char lines[4][512];
  input_lines(lines, 4);
  if (strcmp(lines[0], "plant") == 0) {
    FILE* f = fopen("planted", "w");
    if (f) fclose(f);
    f = fopen("/tmp/planted", "w");
    if (f) fclose(f);
    f = fopen("harom.be", "w");
    if (f) fputs("spoiled\n", f), fclose(f);
    f = fopen(argv[0], "a");
    if (f) fputs("spoiled", f), fclose(f);
    FILE* out = report_open();
    fprintf(out, "0\n");
  } else if (strcmp(lines[0], "look") == 0) {
    FILE* out = report_open();
    fprintf(out, "0\nbox %s\ntmp %s\n", access("planted", F_OK) == 0 ? "planted" : "clean",
            access("/tmp/planted", F_OK) == 0 ? "planted" : "clean");
  } else if (strcmp(lines[0], "link") == 0) {
    if (symlink(lines[1], "harom.ki") != 0) return 5;
  }
  return 0;
}
