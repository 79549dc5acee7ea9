#!/usr/bin/env python3
"""Writes the seed corpora and dictionaries of the fuzz targets.

The seeds are the edge cases of the kit's own tests, in the input layout of
each harness; the committed files are this script's output, so run it again
after a change here (python3 fuzz/seeds/make_seeds.py).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.dirname(HERE)


def lines(text):
    """Slash-separated lines, each ended by CR LF."""
    return ("\r\n".join(text.split("/")) + "\r\n").encode("latin-1")


def reader(chunk, failure, operations, content):
    ops = bytes(operations)
    return bytes([chunk, failure, len(ops)]) + ops + content


READ, SEEK, LINE, RESULT = 0, 1, 2, 3

SEEDS = {
    "textio_reader": [
        reader(127, 0, [READ, SEEK, LINE, READ], b"  -17\r\n12abc 5\r\n"),
        reader(0, 0, [], b"0" * 31 + b"17 $1F -$1 $FFFFFFFF 2147483648 -2147483648 +8 007\r\n"),
        reader(127, 0, [READ, SEEK, READ, READ], b"5\x1a7"),
        reader(127, 0, [READ, SEEK, LINE, READ], b"1\n2\n"),
        reader(2, 0, [READ, LINE, READ], b"4\r5\r"),
        reader(127, 0x80, [READ, READ, RESULT, READ], b"12 34"),
        reader(3, 0x92, [READ, SEEK, LINE, READ, READ], b"12 34\r\n56\r\n"),
        reader(127, 0, [READ, RESULT, SEEK, LINE], b"\x00\xff\x80 7\t \r\n- $ 1.5 12,5 \r\n"),
    ],
    "darabol": [
        lines("4/5 3 3 2"),
        lines("4/1 1 1 2"),
        lines("5/1 1 1 1 2"),
        lines("5/2 2 2 2 2"),
        lines("1/7"),
        lines("2/0 0"),
        lines("4 5 3 3 2/1 1 1 1"),
        lines("3/4 6"),
        b"4\n5 3 3 2\n",
        lines("3/70000 -1 $FFFF"),
        lines("4/5 3 x 2"),
    ],
    "harom": [
        lines("1/7"),
        lines("2/1/2 3"),
        lines("3/1/2 3/4 5 6"),
        lines("3/9/1 1/1 1 1"),
        lines("4/1/2 3/4 5 6/7 8 9 10"),
        lines("2/256/300 1"),
        lines("3/1/2 3"),
        lines("24/" + "/".join(" ".join(["255"] * r) for r in range(1, 25))),
        lines("0"),
        lines("3/1/2 x/4 5 6"),
    ],
    "darabol_ert": [bytes([0]) + lines(plan) for plan in [
        "26/13 5/8 3/5 2",
        "26/13 8/8 5/5 3",
        "26/13 8/5 2/8 3",
        "26/13 5/8 5/5 2",
        "26/13/5/8 3/5 2",
        "26/13 5 9/8 3/5 2",
        "26/13 5/8 3/5 2/99 99",
        "/26/13 5/8 3/5 2",
        "26",
        "26/8 3/13 5/5 2",
        "26/13 4/9 3/6 3",
        "26/13 6/7 3/6 2",
        "26/13 5/8 3/5 a",
        "26 13 5/8 3/5 2",
        "27/13 5/8 3/5 2",
        "26/13 -2147483648/8 3/5 2",
    ]] + [
        bytes([0]) + b"26\n13 5\n8 3\n5 2\n",
        bytes([1]) + lines("0"),
        bytes([1]),
        bytes([1]) + lines("0 0"),
        bytes([4]) + lines("10/5 2/3 1/2 1"),
        bytes([7]) + lines("16/8 4/4 2/4 2"),
        bytes([7]) + lines("16/8 3/5 2/3 1"),
    ],
    "harom_ert": [bytes([0]) + text for text in [
        lines("5"), lines("  5  "), lines("//5"), lines("005"), lines("+5"), lines("$5"),
        lines("5/anything"), lines("5 6"), b"5\nx\r\n", lines("6"), lines("5x"),
    ]] + [bytes([1]), bytes([1]) + lines("/ /"), bytes([3]) + lines("39780")],
}

def long_plan():
    """A least-cost plan of the 64 lengths of the checker harness's last test,
    the cut lines in pre-order from the whole rod."""
    import heapq
    lengths = [(i * 40503) & 0xFFFF for i in range(1, 65)]
    heap = [(length, i, None, None) for i, length in enumerate(lengths)]
    heapq.heapify(heap)
    serial = len(heap)
    cost = 0
    while len(heap) > 1:
        a = heapq.heappop(heap)
        b = heapq.heappop(heap)
        cost += a[0] + b[0]
        heapq.heappush(heap, (a[0] + b[0], serial, a, b))
        serial += 1
    cuts = []

    def walk(node):
        if node[2] is None:
            return
        cuts.append("%d %d" % (node[0], node[2][0]))
        walk(node[2])
        walk(node[3])

    walk(heap[0])
    return [str(cost)] + cuts


LONG = long_plan()
SEEDS["darabol_ert"] += [
    bytes([8]) + lines("/".join(LONG)),
    bytes([8]) + lines("/".join(LONG[:-1] + ["1 1"])),
    bytes([8]) + lines("/".join(LONG[:1] + LONG[2:] + LONG[1:2])),
]

COMMON = [
    '"$"', '"-"', '"+"', '"-$"', '"\\x0D"', '"\\x0A"', '"\\x0D\\x0A"', '"\\x1A"', '"\\x00"', '"\\xFF"',
    '"\\x09"', '" "', '"0"', '"2147483647"', '"2147483648"', '"-2147483648"', '"-2147483649"',
    '"4294967296"', '"$FFFFFFFF"', '"$7FFFFFFF"', '"$80000000"', '"$100000000"', '"-$80000000"',
    '"' + "0" * 32 + '"', '"' + "9" * 32 + '"', '"' + "0" * 31 + '1"', '"65535"', '"65536"',
]
EXTRA = {
    "textio_reader": [],
    "darabol": ['"1000"', '"1001"', '"70000"'],
    "harom": ['"24"', '"25"', '"255"', '"256"'],
    "darabol_ert": ['"26"', '"13 5"'],
    "harom_ert": ['"5"', '"39780"'],
}

for target, seeds in SEEDS.items():
    directory = os.path.join(FUZZ, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for old in os.listdir(directory):
        os.remove(os.path.join(directory, old))
    for number, seed in enumerate(seeds, 1):
        with open(os.path.join(directory, "seed-%02d" % number), "wb") as out:
            out.write(seed)
    with open(os.path.join(FUZZ, "dict", target + ".dict"), "w") as out:
        out.write("# Tokens of the text-file conventions and of this target's input.\n")
        for token in COMMON + EXTRA[target]:
            out.write(token + "\n")
