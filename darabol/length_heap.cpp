#include "darabol.h"

// Positions 1..heap_size; the children of c are 2c and 2c + 1. Never more
// than N <= PIECE_CAPACITY positions are in use, well inside the capacity.
static std::uint16_t heap[PIECE_NODE_CAPACITY + 1];
static std::uint16_t heap_size;

static std::int32_t length_of(std::uint16_t node) { return piece_nodes[node].length; }

void heap_clear() { heap_size = 0; }

void heap_push(std::uint16_t node) {
  heap_size += 1;
  std::uint16_t c = heap_size;
  std::uint16_t p = c / 2;
  while (p > 0 && length_of(heap[p]) > length_of(node)) {
    heap[c] = heap[p];
    c = p;
    p = c / 2;
  }
  heap[c] = node;
}

std::uint16_t heap_pop() {
  std::uint16_t result = heap[1];
  std::uint16_t last = heap[heap_size];
  heap_size -= 1;
  std::uint16_t c = 1;
  std::uint16_t child = 2;
  while (child <= heap_size) {
    // Of two equal children the lower position is taken. Written without a
    // branch: on random lengths this choice is a coin toss for the branch
    // predictor, and it is most of the merge's time. When child is the last
    // position, heap[child + 1] is a stale entry inside the table, and the
    // first term discards it.
    child += (child < heap_size) & (length_of(heap[child + 1]) < length_of(heap[child]));
    if (!(length_of(heap[child]) < length_of(last))) break;
    heap[c] = heap[child];
    c = child;
    child = 2 * c;
  }
  heap[c] = last;
  return result;
}
