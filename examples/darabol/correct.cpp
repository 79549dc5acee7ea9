// darabol, correct: merge the two shortest pieces until one is left (Huffman),
// then write the cuts top-down from the whole rod.
#include <cstdio>
#include <queue>
#include <utility>
#include <vector>

static std::vector<long long> length;
static std::vector<int> part_a, part_b;  // the two parts of a merged piece, -1 for a given one
static FILE* out;

static void write_cuts(int node) {
  if (part_a[node] < 0) return;
  int a = part_a[node], b = part_b[node];
  int shorter = length[a] <= length[b] ? a : b;
  std::fprintf(out, "%lld %lld\n", length[node], length[shorter]);
  write_cuts(a);
  write_cuts(b);
}

int main() {
  FILE* in = std::fopen("darabol.be", "r");
  int n = 0;
  if (!in || std::fscanf(in, "%d", &n) != 1) return 1;
  typedef std::pair<long long, int> Item;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item> > heap;
  for (int i = 0; i < n; ++i) {
    long long x = 0;
    std::fscanf(in, "%lld", &x);
    length.push_back(x);
    part_a.push_back(-1);
    part_b.push_back(-1);
    heap.push(Item(x, i));
  }
  std::fclose(in);

  long long cost = 0;
  while (heap.size() > 1) {
    Item a = heap.top(); heap.pop();
    Item b = heap.top(); heap.pop();
    length.push_back(a.first + b.first);
    part_a.push_back(a.second);
    part_b.push_back(b.second);
    cost += a.first + b.first;
    heap.push(Item(a.first + b.first, static_cast<int>(length.size()) - 1));
  }

  out = std::fopen("darabol.ki", "w");
  std::fprintf(out, "%lld\n", cost);
  write_cuts(heap.top().second);
  std::fclose(out);
  return 0;
}
