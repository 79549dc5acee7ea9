/* darabol, crashes: right, except that it marks a merged-away slot with the
   length 0. A test with a piece of length 0 leaves it, sooner or later, with
   no live slot to take, and it follows a null pointer. */
#include <stdio.h>

#define MAXN 1000

struct piece {
  long long len;
  int a, b;  /* the two parts of a merged piece, -1 for a given one */
};

static struct piece node[2 * MAXN];
static FILE* out;

/* The shortest live slot among the first `count`, skipping `except`. */
static struct piece* shortest(int count, struct piece* except) {
  struct piece* best = NULL;
  int i;
  for (i = 0; i < count; ++i)
    if (node[i].len != 0 && &node[i] != except && (!best || node[i].len < best->len)) best = &node[i];
  return best;
}

static void write_cuts(int k) {
  int a = node[k].a, b = node[k].b;
  if (a < 0) return;
  fprintf(out, "%lld %lld\n", node[k].len, node[a].len < node[b].len ? node[a].len : node[b].len);
  write_cuts(a);
  write_cuts(b);
}

int main(void) {
  static long long saved[2 * MAXN];
  int n = 0, i, count;
  long long cost = 0;
  FILE* in = fopen("darabol.be", "r");
  if (!in || fscanf(in, "%d", &n) != 1) return 1;
  for (i = 0; i < n; ++i) {
    fscanf(in, "%lld", &node[i].len);
    node[i].a = node[i].b = -1;
  }
  fclose(in);

  for (count = n; count < 2 * n - 1; ++count) {
    struct piece* x = shortest(count, NULL);
    struct piece* y = shortest(count, x);
    node[count].len = x->len + y->len;
    node[count].a = (int)(x - node);
    node[count].b = (int)(y - node);
    cost += node[count].len;
    saved[x - node] = x->len;
    saved[y - node] = y->len;
    x->len = 0;
    y->len = 0;
  }
  for (i = 0; i < count - 1; ++i) node[i].len = saved[i];

  out = fopen("darabol.ki", "w");
  fprintf(out, "%lld\n", cost);
  write_cuts(count - 1);
  fclose(out);
  return 0;
}
