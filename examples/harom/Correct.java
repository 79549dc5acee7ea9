// harom, correct, in Java: the remaining triangle is always the input with x
// left sides, y slanted sides and z bases removed, so the game value of
// every position fits in a table over (x, y, z).
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;

public class Correct {
  static int n;
  static int[][] t = new int[24][24];
  static int[][][] memo = new int[25][25][25];

  // Rows x+y .. n-1-z remain; row r keeps columns x .. r-y.
  static int sideSum(int x, int y, int z, int side) {
    int sum = 0;
    if (side == 0) {
      for (int c = x; c <= n - 1 - z - y; ++c) sum += t[n - 1 - z][c];
    } else {
      for (int r = x + y; r <= n - 1 - z; ++r) sum += t[r][side == 1 ? x : r - y];
    }
    return sum;
  }

  static int value(int x, int y, int z) {
    int s = n - x - y - z;
    if (s <= 1) return 0;
    if (memo[x][y][z] >= 0) return memo[x][y][z];
    int best = -1;
    for (int k = 0; k < 3; ++k) {
      int v = k == 0 ? value(x, y, z + 1) : k == 1 ? value(x + 1, y, z) : value(x, y + 1, z);
      if (s % 2 == 0) v += sideSum(x, y, z, k);
      if (best < 0 || (s % 2 == 0 ? v > best : v < best)) best = v;
    }
    return memo[x][y][z] = best;
  }

  public static void main(String[] args) throws IOException {
    String[] numbers = new String(Files.readAllBytes(Paths.get("harom.be"))).trim().split("\\s+");
    n = Integer.parseInt(numbers[0]);
    int at = 1;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c <= r; ++c) t[r][c] = Integer.parseInt(numbers[at++]);
    for (int[][] plane : memo)
      for (int[] row : plane) Arrays.fill(row, -1);
    try (PrintWriter out = new PrintWriter("harom.ki")) {
      out.println(value(0, 0, 0));
    }
  }
}
