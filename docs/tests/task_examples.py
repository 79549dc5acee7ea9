#!/usr/bin/env python3
"""The worked examples of docs/tasks/*.md are what the solution programs
compute: each example's input block is run through the task's program, and
its output must be the example's output block, line for line.

Usage: task_examples.py DOCS_TASKS_DIR TASK=PROGRAM...

An example is an indented block after a line "`<task>.be`:", then one after
"`<task>.ki`:". The programs keep the kit's text rules, so the input is
handed over with CR LF line ends, as the bundled tests hold them."""
import pathlib
import subprocess
import sys
import tempfile


def blocks(text, task):
    """(label, lines) for every indented block after a `<task>.be`: or
    `<task>.ki`: line, in order."""
    lines = text.split("\n")
    found = []
    for i, line in enumerate(lines):
        label = line.strip()
        if label not in (f"`{task}.be`:", f"`{task}.ki`:"):
            continue
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        body = []
        while j < len(lines) and lines[j].startswith("    "):
            body.append(lines[j][4:])
            j += 1
        if not body:
            sys.exit(f"{task}: {label} on line {i + 1} has no indented block")
        found.append((label, body, i + 1))
    return found


def main():
    docs = pathlib.Path(sys.argv[1])
    failures = 0
    for pair in sys.argv[2:]:
        task, program = pair.split("=", 1)
        program = str(pathlib.Path(program).resolve())
        found = blocks((docs / f"{task}.md").read_text(encoding="utf-8"), task)
        if len(found) < 2 or len(found) % 2:
            sys.exit(f"{task}.md: {len(found)} example blocks, not pairs of input and output")
        for k in range(0, len(found), 2):
            (in_label, given, line), (out_label, wanted, _) = found[k], found[k + 1]
            if in_label != f"`{task}.be`:" or out_label != f"`{task}.ki`:":
                sys.exit(f"{task}.md line {line}: an input block must come before its output block")
            with tempfile.TemporaryDirectory() as scratch:
                folder = pathlib.Path(scratch)
                (folder / f"{task}.be").write_bytes(("\r\n".join(given) + "\r\n").encode())
                subprocess.run([program], cwd=folder, check=True)
                got = (folder / f"{task}.ki").read_bytes().decode().split("\r\n")
            if got and got[-1] == "":
                got.pop()
            if got != wanted:
                failures += 1
                print(f"{task}.md, example at line {line}: the program writes {got}, the text says {wanted}")
        print(f"{task}.md: {len(found) // 2} examples")
    sys.exit(1 if failures else 0)


main()
