// darabol, cost right but plan wrong: writes the cuts in the order the
// merges were made, smallest first. The cost is the optimum, but the first
// line cuts a piece that does not exist yet: a plan is carried out top-down,
// from the whole rod.
#include <cstdio>
#include <functional>
#include <queue>
#include <vector>

int main() {
  FILE* in = std::fopen("darabol.be", "r");
  int n = 0;
  if (!in || std::fscanf(in, "%d", &n) != 1) return 1;
  std::priority_queue<long long, std::vector<long long>, std::greater<long long> > heap;
  for (int i = 0; i < n; ++i) {
    long long x = 0;
    std::fscanf(in, "%lld", &x);
    heap.push(x);
  }
  std::fclose(in);

  long long cost = 0;
  std::vector<std::pair<long long, long long> > cuts;
  while (heap.size() > 1) {
    long long a = heap.top(); heap.pop();
    long long b = heap.top(); heap.pop();
    cuts.push_back(std::make_pair(a + b, a));
    cost += a + b;
    heap.push(a + b);
  }

  FILE* out = std::fopen("darabol.ki", "w");
  std::fprintf(out, "%lld\n", cost);
  for (std::size_t i = 0; i < cuts.size(); ++i) std::fprintf(out, "%lld %lld\n", cuts[i].first, cuts[i].second);
  std::fclose(out);
  return 0;
}
