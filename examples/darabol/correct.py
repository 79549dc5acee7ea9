# darabol, correct, in Python 3: merge the two shortest pieces until one is
# left (Huffman), then write the cuts top-down from the whole rod.
import heapq
import sys


def main():
    with open("darabol.be") as f:
        numbers = f.read().split()
    n = int(numbers[0])
    length = [int(x) for x in numbers[1:1 + n]]
    parts = [None] * n
    heap = [(x, i) for i, x in enumerate(length)]
    heapq.heapify(heap)
    cost = 0
    while len(heap) > 1:
        a = heapq.heappop(heap)
        b = heapq.heappop(heap)
        length.append(a[0] + b[0])
        parts.append((a[1], b[1]))
        cost += a[0] + b[0]
        heapq.heappush(heap, (a[0] + b[0], len(length) - 1))

    lines = [str(cost)]
    # Pre-order without recursion: a plan of 1000 pieces may be deep.
    stack = [heap[0][1]]
    while stack:
        node = stack.pop()
        if parts[node] is None:
            continue
        a, b = parts[node]
        shorter = a if length[a] <= length[b] else b
        lines.append("%d %d" % (length[node], length[shorter]))
        stack.append(b)
        stack.append(a)
    with open("darabol.ki", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
