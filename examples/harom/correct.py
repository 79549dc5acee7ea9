# harom, correct, in Python 3: the remaining triangle is always the input
# with x left sides, y slanted sides and z bases removed, so the game value
# of every position fits in a table over (x, y, z).
import sys


def main():
    with open("harom.be") as f:
        numbers = [int(x) for x in f.read().split()]
    n = numbers[0]
    t = []
    at = 1
    for r in range(n):
        t.append(numbers[at:at + r + 1])
        at += r + 1

    # Rows x+y .. n-1-z remain; row r keeps columns x .. r-y.
    def side_sum(x, y, z, side):
        if side == 0:
            return sum(t[n - 1 - z][c] for c in range(x, n - z - y))
        return sum(t[r][x if side == 1 else r - y] for r in range(x + y, n - z))

    # By the number of sides removed, fewest last: every position is worked
    # out after the three it leads to.
    value = {}
    for removed in range(n, -1, -1):
        for x in range(removed + 1):
            for y in range(removed - x + 1):
                z = removed - x - y
                s = n - removed
                if s <= 1:
                    value[x, y, z] = 0
                    continue
                best = None
                for k, after in enumerate(((x, y, z + 1), (x + 1, y, z), (x, y + 1, z))):
                    v = value[after]
                    if s % 2 == 0:
                        v += side_sum(x, y, z, k)
                    if best is None or (v > best if s % 2 == 0 else v < best):
                        best = v
                value[x, y, z] = best
    with open("harom.ki", "w") as out:
        out.write("%d\n" % value[0, 0, 0])


if __name__ == "__main__":
    sys.exit(main())
