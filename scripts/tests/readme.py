"""What the README shows that other files decide, checked against them.

  readme.py prerequisites README DEPENDENCY_LIST
      the table under "Prerequisites" names exactly the packages of the
      dependency list, each once;
  readme.py sample README SCRIPT GRADE
      the block between the sample-output markers is what SCRIPT prints
      with that grade, and the contestant's table of verdict letters has
      the letters of its legend.
"""
import difflib
import os
import re
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def section(text, heading):
    """The lines under a heading of any level, up to the next heading."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if re.fullmatch(r"#+ " + re.escape(heading), line):
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("#")), len(lines))
            return lines[i + 1:end]
    fail(f'the README has no heading "{heading}"')


def prerequisites(readme, dependency_list):
    listed = set()
    for line in open(dependency_list):
        if line.strip() and not line.startswith("#"):
            listed.update(line.split(":", 1)[1].split())
    named = []
    for row in section(open(readme).read(), "Prerequisites"):
        cells = [c.strip() for c in row.strip().strip("|").split("|")]
        if not row.startswith("|") or cells[0] in ("package", "") or set(cells[0]) <= set("-:"):
            continue
        named += [p.strip().strip("`") for p in cells[0].split(",")]
    twice = sorted({p for p in named if named.count(p) > 1})
    missing, unknown = sorted(listed - set(named)), sorted(set(named) - listed)
    if twice or missing or unknown:
        fail(f"the README's prerequisites: named twice {twice}, missing {missing}, "
             f"not in {os.path.basename(dependency_list)} {unknown}")
    print(f"prerequisites: the README names the {len(listed)} packages of the list")


def sample(readme, script, grade):
    text = open(readme).read()
    match = re.search(r"<!-- sample-output: begin -->\n```\n(.*?)```\n<!-- sample-output: end -->", text, re.S)
    if not match:
        fail("the README has no sample-output block")
    run = subprocess.run(["bash", script], env=dict(os.environ, GRADE=grade),
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"{script} failed:\n{run.stdout}{run.stderr}")
    if run.stdout != match.group(1):
        diff = difflib.unified_diff(match.group(1).splitlines(True), run.stdout.splitlines(True),
                                    "README.md", "what the script prints")
        fail("the README's sample output is stale; run bash scripts/sample-output.sh --update\n"
             + "".join(diff))
    legend = run.stdout.split("\n      passed ", 1)[-1].split("\n\n", 1)[-1]
    legend = "\n".join(l for l in legend.split("\n") if not l.startswith("grade: "))
    shown = set(re.findall(r"(?:^|, )([A-Za-z]) ", legend, re.M))
    listed = set(re.findall(r"^ *\| ([A-Za-z]) \|", "\n".join(section(text, "Writing a solution")), re.M))
    if not shown or shown != listed:
        fail(f"the contestant's verdict letters {sorted(listed)} are not the legend's {sorted(shown)}")
    print("sample: the README shows what the script prints, and the legend's letters")


if __name__ == "__main__":
    {"prerequisites": prerequisites, "sample": sample}[sys.argv[1]](*sys.argv[2:])
