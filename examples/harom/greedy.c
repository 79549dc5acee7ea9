/* harom, wrong: both players look one move ahead. The scoring player takes
   the side with the largest sum, the blocking player throws away the side
   with the largest sum. Right when every side is worth the same, wrong in
   general. */
#include <stdio.h>

static int n;
static int t[24][24];

static int side_sum(int x, int y, int z, int side) {
  int r, c, sum = 0;
  if (side == 0)
    for (c = x; c <= n - 1 - z - y; ++c) sum += t[n - 1 - z][c];
  else
    for (r = x + y; r <= n - 1 - z; ++r) sum += t[r][side == 1 ? x : r - y];
  return sum;
}

int main(void) {
  int r, c, x = 0, y = 0, z = 0, s, total = 0;
  FILE* in = fopen("harom.be", "r");
  FILE* out;
  if (!in || fscanf(in, "%d", &n) != 1) return 1;
  for (r = 0; r < n; ++r)
    for (c = 0; c <= r; ++c) fscanf(in, "%d", &t[r][c]);
  fclose(in);
  for (s = n; s > 1; --s) {
    int k, best = 0;
    for (k = 1; k < 3; ++k)
      if (side_sum(x, y, z, k) > side_sum(x, y, z, best)) best = k;
    if (s % 2 == 0) total += side_sum(x, y, z, best);
    if (best == 0) ++z;
    else if (best == 1) ++x;
    else ++y;
  }
  out = fopen("harom.ki", "w");
  fprintf(out, "%d\n", total);
  fclose(out);
  return 0;
}
