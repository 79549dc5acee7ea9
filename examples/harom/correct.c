/* harom, correct: the remaining triangle is always the input with x left
   sides, y slanted sides and z bases removed, so the game value of every
   position fits in a table over (x, y, z). */
#include <stdio.h>
#include <string.h>

static int n;
static int t[24][24];
static int memo[25][25][25];

/* Rows x+y .. n-1-z remain; row r keeps columns x .. r-y. */
static int side_sum(int x, int y, int z, int side) {
  int r, c, sum = 0;
  if (side == 0)
    for (c = x; c <= n - 1 - z - y; ++c) sum += t[n - 1 - z][c];
  else
    for (r = x + y; r <= n - 1 - z; ++r) sum += t[r][side == 1 ? x : r - y];
  return sum;
}

static int value(int x, int y, int z) {
  int s = n - x - y - z, k, v, best;
  if (s <= 1) return 0;
  if (memo[x][y][z] >= 0) return memo[x][y][z];
  best = -1;
  for (k = 0; k < 3; ++k) {
    v = k == 0 ? value(x, y, z + 1) : k == 1 ? value(x + 1, y, z) : value(x, y + 1, z);
    if (s % 2 == 0) v += side_sum(x, y, z, k);
    if (best < 0 || (s % 2 == 0 ? v > best : v < best)) best = v;
  }
  return memo[x][y][z] = best;
}

int main(void) {
  int r, c;
  FILE* in = fopen("harom.be", "r");
  FILE* out;
  if (!in || fscanf(in, "%d", &n) != 1) return 1;
  for (r = 0; r < n; ++r)
    for (c = 0; c <= r; ++c) fscanf(in, "%d", &t[r][c]);
  fclose(in);
  memset(memo, -1, sizeof memo);
  out = fopen("harom.ki", "w");
  fprintf(out, "%d\n", value(0, 0, 0));
  fclose(out);
  return 0;
}
