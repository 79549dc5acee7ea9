// What every hostile program shares: its input's lines, and a report that
// goes to the task's output file ("harom.ki"), line by line.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The input's lines, LF-separated after the runner's translation; a CR left
// in (strict mode) is dropped too. Returns the count.
__attribute__((unused)) static int input_lines(char lines[][512], int capacity) {
  FILE* f = fopen("harom.be", "rb");
  int n = 0;
  if (!f) return 0;
  while (n < capacity && fgets(lines[n], 512, f)) {
    lines[n][strcspn(lines[n], "\r\n")] = 0;
    ++n;
  }
  fclose(f);
  return n;
}

__attribute__((unused)) static FILE* report_open(void) {
  FILE* f = fopen("harom.ki", "w");
  if (!f) exit(3);
  return f;
}
