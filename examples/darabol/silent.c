/* darabol, no output: computes the right plan cost but prints it on the
   screen instead of writing darabol.ki. */
#include <stdio.h>

int main(void) {
  static long long len[2000];
  static int used[2000];
  int n = 0, i, k;
  long long cost = 0;
  FILE* in = fopen("darabol.be", "r");
  if (!in || fscanf(in, "%d", &n) != 1) return 1;
  for (i = 0; i < n; ++i) fscanf(in, "%lld", &len[i]);
  fclose(in);
  for (k = n; k < 2 * n - 1; ++k) {
    int take, j;
    len[k] = 0;
    for (take = 0; take < 2; ++take) {
      int best = -1;
      for (j = 0; j < k; ++j)
        if (!used[j] && (best < 0 || len[j] < len[best])) best = j;
      used[best] = 1;
      len[k] += len[best];
    }
    cost += len[k];
  }
  printf("%lld\n", cost);
  return 0;
}
