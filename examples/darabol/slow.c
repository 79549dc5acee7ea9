/* darabol, too slow: tries every order of merging two pieces and keeps the
   cheapest. Right, and quick up to 8 pieces; from a dozen pieces on the
   number of orders outgrows any time limit. */
#include <stdio.h>

#define MAXN 1000

static long long len[2 * MAXN];      /* of every node: given pieces, then merges */
static int part[2 * MAXN][2];        /* the two parts of merge node n + s */
static int best_part[2 * MAXN][2];
static long long best_len[2 * MAXN];
static long long best = -1;
static int n;
static FILE* out;

/* alive[0..count-1] are the nodes not merged yet; `made` merges are done.
   Each try merges two of them in place and puts everything back after. */
static int alive[MAXN];

static void search(int count, int made, long long cost) {
  int i, j, k;
  if (count == 1) {
    if (best < 0 || cost < best) {
      best = cost;
      for (k = n; k < n + made; ++k) {
        best_part[k][0] = part[k][0];
        best_part[k][1] = part[k][1];
        best_len[k] = len[k];
      }
    }
    return;
  }
  for (i = 0; i < count; ++i)
    for (j = i + 1; j < count; ++j) {
      int node = n + made, a = alive[i], b = alive[j], last = alive[count - 1];
      len[node] = len[a] + len[b];
      part[node][0] = a;
      part[node][1] = b;
      alive[i] = node;
      alive[j] = last;
      search(count - 1, made + 1, cost + len[node]);
      alive[count - 1] = last;
      alive[j] = b;
      alive[i] = a;
    }
}

static void write_cuts(int node) {
  int a, b;
  if (node < n) return;
  a = best_part[node][0];
  b = best_part[node][1];
  fprintf(out, "%lld %lld\n", best_len[node], best_len[a] < best_len[b] ? best_len[a] : best_len[b]);
  write_cuts(a);
  write_cuts(b);
}

int main(void) {
  int i;
  FILE* in = fopen("darabol.be", "r");
  if (!in || fscanf(in, "%d", &n) != 1) return 1;
  for (i = 0; i < n; ++i) {
    fscanf(in, "%lld", &len[i]);
    best_len[i] = len[i];
    alive[i] = i;
  }
  fclose(in);
  search(n, 0, 0);
  out = fopen("darabol.ki", "w");
  fprintf(out, "%lld\n", best);
  write_cuts(2 * n - 2);
  fclose(out);
  return 0;
}
