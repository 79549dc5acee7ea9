// darabol, correct, in Java: merge the two shortest pieces until one is
// left (Huffman), then write the cuts top-down from the whole rod.
import java.io.BufferedWriter;
import java.io.FileWriter;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.List;
import java.util.PriorityQueue;

public class Correct {
  public static void main(String[] args) throws IOException {
    String[] numbers = new String(Files.readAllBytes(Paths.get("darabol.be"))).trim().split("\\s+");
    int n = Integer.parseInt(numbers[0]);
    List<Long> length = new ArrayList<>();
    List<int[]> parts = new ArrayList<>();
    // Ordered by length, then by node: the same order as a pair in C++.
    PriorityQueue<long[]> heap = new PriorityQueue<>((x, y) ->
        x[0] != y[0] ? Long.compare(x[0], y[0]) : Long.compare(x[1], y[1]));
    for (int i = 0; i < n; ++i) {
      long x = Long.parseLong(numbers[1 + i]);
      length.add(x);
      parts.add(null);
      heap.add(new long[] {x, i});
    }
    long cost = 0;
    while (heap.size() > 1) {
      long[] a = heap.poll();
      long[] b = heap.poll();
      length.add(a[0] + b[0]);
      parts.add(new int[] {(int) a[1], (int) b[1]});
      cost += a[0] + b[0];
      heap.add(new long[] {a[0] + b[0], length.size() - 1});
    }

    try (BufferedWriter out = new BufferedWriter(new FileWriter("darabol.ki"))) {
      out.write(cost + "\n");
      // Pre-order without recursion: a plan of 1000 pieces may be deep.
      ArrayDeque<Integer> stack = new ArrayDeque<>();
      stack.push((int) heap.peek()[1]);
      while (!stack.isEmpty()) {
        int node = stack.pop();
        int[] p = parts.get(node);
        if (p == null) continue;
        int shorter = length.get(p[0]) <= length.get(p[1]) ? p[0] : p[1];
        out.write(length.get(node) + " " + length.get(shorter) + "\n");
        stack.push(p[1]);
        stack.push(p[0]);
      }
    }
  }
}
