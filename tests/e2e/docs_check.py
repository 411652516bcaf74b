#!/usr/bin/env python3
"""The README and docs/ against the tree: every file they name exists, every
function of the README's code map is in the file the map names, and every
GoogleTest test and end-to-end case the map names is defined.

    docs_check.py SOURCE_DIR
"""
import glob
import os
import re
import sys

root = sys.argv[1]
problems = []


def read(path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


# Repository paths in backticks, links, commands and prose; build/ is made,
# not kept.
PATH = re.compile(r"(?:^|[`(\s])((?:\.\./)?(?:app|bench|cmake|docs|fuzz|runtime|scripts|tests|ui)/[\w./-]*\w)(?=[`)#\s]|$)",
                  re.M)


def check_paths(doc):
    # Paths are the tree's, but for a link up from docs/.
    for name in sorted(set(PATH.findall(read(doc)))):
        where = os.path.normpath(os.path.join(os.path.dirname(doc), name)) if name.startswith("../") else name
        # A program is named by its source's name without the ending.
        if not os.path.exists(os.path.join(root, where)) and not glob.glob(os.path.join(root, where) + ".*"):
            problems.append("%s names %s, which does not exist" % (doc, name))


def code_map_rows():
    text = read("README.md")
    start = text.find("## Code map")
    if start < 0:
        problems.append("README.md has no code map")
        return []
    section = text[start:text.find("\n## ", start + 1)]
    rows = [line for line in section.split("\n") if line.startswith("| ") and not line.startswith("| Behaviour")]
    if not rows:
        problems.append("README.md: the code map has no rows")
    return [[cell.strip() for cell in row.strip("|").split("|")] for row in rows]


def check_functions(behaviour, cell):
    # "`name`, `other` (`file`)" groups, split by ";": a group's file is the
    # path in the parentheses in it, ui/win32.cpp when there is none;
    # "runtime/" is its one source file. Names in parentheses that are not paths (messages,
    # calls) are looked for in the same file.
    for group in re.split(r";", cell):
        paths = [p for p in re.findall(r"\(`([\w./-]+)`\)", group) if "/" in p]
        path = paths[0] if paths else "ui/win32.cpp"
        if path == "runtime/":
            path = "runtime/vesk_runtime.cpp"
        try:
            source = read(path)
        except OSError:
            problems.append("code map, %s: no file %s" % (behaviour, path))
            continue
        for name in re.findall(r"`([A-Za-z_]\w*)`", group):
            if not re.search(r"\b%s\b" % re.escape(name), source):
                problems.append("code map, %s: %s is not in %s" % (behaviour, name, path))


def check_tests(behaviour, cell, gtests, e2e_cases):
    for name in re.findall(r"`([^`]+)`", cell):
        name = name.rstrip("…*/").rstrip(".")
        if name.startswith("e2e_"):
            if name[4:] not in e2e_cases:
                problems.append("code map, %s: no end-to-end case %s" % (behaviour, name))
            continue
        # Suite.Name, with a CTest prefix (review., a11y.) or a parameter
        # group (Lists/) before it; Name may be cut short with an ellipsis.
        m = re.fullmatch(r"(?:[\w]+[./])?([A-Z]\w*|review)\.(\w*)", name)
        if not m:
            continue
        suite, test = m.groups()
        if not any(s == suite and t.startswith(test) for s, t in gtests):
            problems.append("code map, %s: no GoogleTest test %s.%s" % (behaviour, suite, test or "*"))


gtests = set()
for path in glob.glob(os.path.join(root, "tests", "**", "*.cpp"), recursive=True):
    with open(path, encoding="utf-8") as f:
        gtests |= set(re.findall(r"\bTEST(?:_F|_P)?\(\s*(\w+),\s*(\w+)", f.read()))
e2e_list = re.search(r"foreach\(case ([^)]*)\)", read("tests/e2e/CMakeLists.txt"))
e2e_cases = set(e2e_list.group(1).split()) if e2e_list else set()

docs = ["README.md"] + sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md")))
for doc in docs:
    check_paths(doc)
for row in code_map_rows():
    if len(row) != 3:
        problems.append("code map row with %d cells, not 3: %s" % (len(row), row))
        continue
    behaviour, functions, tests = row
    check_functions(behaviour, functions)
    check_tests(behaviour, tests, gtests, e2e_cases)

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print("docs: %d documents, the code map's functions and tests all found" % len(docs))
