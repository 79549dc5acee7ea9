/* darabol, wrong: cut the longest piece off the rest of the rod every time.
   A valid plan, and the optimum when the lengths grow like the Fibonacci
   numbers, but far too dear for pieces of similar length. */
#include <stdio.h>
#include <stdlib.h>

static int descending(const void* x, const void* y) {
  long long a = *(const long long*)x, b = *(const long long*)y;
  return a < b ? 1 : a > b ? -1 : 0;
}

int main(void) {
  static long long len[1000];
  int n = 0, i;
  long long total = 0, rest, cost = 0;
  FILE* in = fopen("darabol.be", "r");
  FILE* out;
  if (!in || fscanf(in, "%d", &n) != 1) return 1;
  for (i = 0; i < n; ++i) {
    fscanf(in, "%lld", &len[i]);
    total += len[i];
  }
  fclose(in);
  qsort(len, (size_t)n, sizeof len[0], descending);

  for (i = 0, rest = total; i + 1 < n; ++i) {
    cost += rest;
    rest -= len[i];
  }
  out = fopen("darabol.ki", "w");
  fprintf(out, "%lld\n", cost);
  for (i = 0, rest = total; i + 1 < n; ++i) {
    fprintf(out, "%lld %lld\n", rest, len[i]);
    rest -= len[i];
  }
  fclose(out);
  return 0;
}
