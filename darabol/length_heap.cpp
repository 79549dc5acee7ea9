#include "darabol.h"

// Positions 1..heap_size; the children of c are 2c and 2c + 1. Never more
// than N <= PIECE_CAPACITY positions are in use, well inside the capacity.
// Each entry carries its node's length, so a comparison needs no look-up in
// the node table.
struct HeapEntry {
  std::int32_t length;
  std::uint16_t node;
};
static HeapEntry heap[PIECE_NODE_CAPACITY + 1];
static std::uint16_t heap_size;

void heap_clear() { heap_size = 0; }

void heap_push(std::uint16_t node) {
  const HeapEntry entry{node_lengths[node], node};
  heap_size += 1;
  std::uint16_t c = heap_size;
  std::uint16_t p = c / 2;
  while (p > 0 && heap[p].length > entry.length) {
    heap[c] = heap[p];
    c = p;
    p = c / 2;
  }
  heap[c] = entry;
}

// The entry taken from the last position goes where the first of its path
// of smaller children is not shorter than it. Rather than compare it at
// every level on the way down, the path is moved up all the way, and the
// entry then sinks back from the bottom, where it mostly belongs: the path
// is ordered, so it ends in the same place.
std::uint16_t heap_pop() {
  const std::uint16_t result = heap[1].node;
  const HeapEntry last = heap[heap_size];
  heap_size -= 1;
  const unsigned size = heap_size;
  unsigned c = 1;
  unsigned child = 2;
  // Of two equal children the lower position is taken. Written without a
  // branch: on random lengths this choice is a coin toss for the branch
  // predictor, and it is most of the merge's time.
  while (child < size) {
    child += heap[child + 1].length < heap[child].length;
    heap[c] = heap[child];
    c = child;
    child = 2 * c;
  }
  if (child == size) {  // a last position with no sibling
    heap[c] = heap[child];
    c = child;
  }
  // Back down go the moved entries that are not shorter than `last`.
  while (c > 1 && !(heap[c / 2].length < last.length)) {
    heap[c] = heap[c / 2];
    c /= 2;
  }
  heap[c] = last;
  return result;
}
