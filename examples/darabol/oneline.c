/* darabol, refused: the right plan, but the plan cost and the first cut
   share the first line ("26 13 5"). The first line must hold the cost
   alone, so only the single-piece test, which has no cut, is accepted. */
#include <stdio.h>

#define MAXN 1000

static long long len[2 * MAXN];
static int part[2 * MAXN][2];
static int n;
static FILE* out;
static int first_line_open = 1;

static void write_cuts(int k) {
  int a = part[k][0], b = part[k][1];
  if (k < n) return;
  fprintf(out, first_line_open ? " %lld %lld\n" : "%lld %lld\n", len[k], len[a] < len[b] ? len[a] : len[b]);
  first_line_open = 0;
  write_cuts(a);
  write_cuts(b);
}

int main(void) {
  static int used[2 * MAXN];
  int i, k;
  long long cost = 0;
  FILE* in = fopen("darabol.be", "r");
  if (!in || fscanf(in, "%d", &n) != 1) return 1;
  for (i = 0; i < n; ++i) fscanf(in, "%lld", &len[i]);
  fclose(in);

  for (k = n; k < 2 * n - 1; ++k) {
    int take, j;
    for (take = 0; take < 2; ++take) {
      int best = -1;
      for (j = 0; j < k; ++j)
        if (!used[j] && (best < 0 || len[j] < len[best])) best = j;
      used[best] = 1;
      part[k][take] = best;
    }
    len[k] = len[part[k][0]] + len[part[k][1]];
    cost += len[k];
  }

  out = fopen("darabol.ki", "w");
  fprintf(out, "%lld", cost);
  write_cuts(2 * n - 2);
  if (first_line_open) fprintf(out, "\n");
  fclose(out);
  return 0;
}
