#!/usr/bin/env python3
"""The README and docs/ against the tree: every file they name exists, every
function of the README's code map is in the file the map names, every test
they name is defined (CTest's names, read from the CMake files and the
GoogleTest sources), a test they place in a source file is defined there,
and every -R selection in their commands picks a test.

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


# ---- test names ----------------------------------------------------------

def source_files(*patterns):
    """Files of the tree matching the glob patterns, build/ and .git left out."""
    found = []
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not (top == root and d in ("build", ".git"))]
        found += [os.path.join(top, f) for f in files if any(glob.fnmatch.fnmatch(f, p) for p in patterns)]
    return sorted(found)


def closing_paren(text, start):
    """The index just past the parenthesis that closes the one at start."""
    depth = 0
    for i in range(start, len(text)):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        if depth == 0:
            return i + 1
    return len(text)


def case_names(text):
    """The names of a table of test cases: each case's first field, a string."""
    return re.findall(r'\{\s*"(\w+)"', text)


file_of = {}  # a GoogleTest case's CTest name: the source that defines it


def ctest_names():
    """Every CTest name the tree defines, read from the definitions: add_test's
    names, a foreach's variable expanded; and each GoogleTest case as
    gtest_discover_tests names it, Suite.Name or, parameterised,
    group/Suite.Name/case, after the TEST_PREFIX that vesk_add_gtests gives
    the program built from its file."""
    names = set()
    prefix_of_file = {}
    for path in source_files("CMakeLists.txt", "*.cmake"):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        loops = [(m.start(), m.group(1), m.group(2).split())
                 for m in re.finditer(r"foreach\((\w+)\s+([^)]*)\)", text)]
        for m in re.finditer(r"add_test\(NAME\s+(\S+)", text):
            expanded = [m.group(1)]
            for var in re.findall(r"\$\{(\w+)\}", m.group(1)):
                values = [v for start, name, v in loops if name == var and start < m.start()]
                if not values:
                    problems.append("%s: add_test %s: no foreach over %s before it" % (path, m.group(1), var))
                    continue
                expanded = [n.replace("${%s}" % var, v) for n in expanded for v in values[-1]]
            names.update(expanded)
        sources = {m.group(1): m.group(2).split() for m in re.finditer(r"add_executable\((\w+)\s+([^)]*)\)", text)}
        for target, prefix in re.findall(r"vesk_add_gtests\((\w+)[^)]*?TEST_PREFIX\s+(\S+)", text):
            for source in sources.get(target, []):
                prefix_of_file[os.path.basename(source)] = prefix
    for path in source_files("*.cpp"):
        if not os.path.relpath(path, root).startswith("tests" + os.sep):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        prefix = prefix_of_file.get(os.path.basename(path), "")
        source = os.path.relpath(path, root)
        plain = [prefix + "%s.%s" % t for t in re.findall(r"\bTEST(?:_F)?\(\s*(\w+),\s*(\w+)", text)]
        names.update(plain)
        file_of.update((n, source) for n in plain)
        # Instances of a parameterised suite: INSTANTIATE_TEST_SUITE_P with
        # a table of cases, or a macro around it whose arguments are the table.
        instances = []  # (group, suite, case names)
        for m in re.finditer(r"INSTANTIATE_TEST_SUITE_P\(\s*(\w+),\s*(\w+),\s*testing::ValuesIn\((\w+)\)", text):
            table = re.search(r"\b%s\[\]\s*=\s*\{" % re.escape(m.group(3)), text)
            if table:
                body = text[table.end() - 1:text.find("};", table.end())]
                instances.append((m.group(1), m.group(2), case_names(body)))
        for m in re.finditer(r"#define\s+(\w+)\(\s*(\w+),[^\n]*(?:\\\n[^\n]*)*INSTANTIATE_TEST_SUITE_P\(\s*\2,\s*(\w+)", text):
            macro, suite = m.group(1), m.group(3)
            for call in re.finditer(r"^%s\(\s*(\w+)," % re.escape(macro), text, re.M):
                args = text[call.start():closing_paren(text, call.end() - len(call.group(0)) + len(macro))]
                instances.append((call.group(1), suite, case_names(args)))
        for suite, test in re.findall(r"\bTEST_P\(\s*(\w+),\s*(\w+)", text):
            cases = [prefix + "%s/%s.%s/%s" % (group, suite, test, case)
                     for group, s, cases in instances if s == suite for case in cases]
            names.update(cases)
            file_of.update((n, source) for n in cases)
    return names


# A code span that reads as a test name: Suite.Name with a prefix, a group
# or a case around it, or an end-to-end case; "…" for a name cut short, "*"
# for any. Files with a dot in their names are not tests.
TEST_SHAPE = re.compile(r"(?:[\w*…]+/)?(?:[\w*…]+\.)+[\w*…]+(?:/[\w*…]+)?|e2e_[\w*…-]+")
FILE_ENDING = re.compile(r"\.(?:cpp|h|md|sh|py|txt|cmake|exe|dll|png|bmp|xml|json|log)$")
SPAN = re.compile(r"`([^`\n]+)`")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)
R_PATTERN = re.compile(r"(?:^|\s)-R\s+(?:'([^']*)'|\"([^\"]*)\"|([^\s`'\"]+))")


def pattern_of(name):
    """A name as given, "…" and "*" included, as a regular expression, and
    with any DPI suffix (".dpi144") allowed: the names are the test's own."""
    name = re.sub(r"\.dpi\d+$", "", name)
    return re.compile("".join(".*" if c in "…*" else re.escape(c) for c in name) + r"(?:\.dpi\d+)?")


def check_test_names(doc, text, names, code_map_tests):
    """Every test name the document gives is defined; so is every name of the
    code map's test cells. "…/case" and "…Name" continue the name before."""
    given = []
    spans = SPAN.findall(FENCE.sub("", text))
    previous = ""
    for span in spans:
        name = span
        if name.startswith("…") and previous and len(name) > 1:
            cut = previous.rfind("/") + 1 if name[1] == "/" else previous.rfind(".") + 1
            name = previous[:cut] + name[1:].lstrip("/")
        if TEST_SHAPE.fullmatch(name) and not FILE_ENDING.search(name) or span in code_map_tests:
            given.append(name)
            previous = name
    for name in given:
        if not any(pattern_of(name).fullmatch(n) for n in names):
            problems.append("%s names the test %s, which no CMakeLists.txt or test source defines" % (doc, name))
    # CTest -R selections in commands: each picks a test; a name in capitals
    # ('^NAME$') stands for one.
    selections = [next(g for g in m if g) for m in R_PATTERN.findall(text)]
    for selection in selections:
        if re.fullmatch(r"\^?[A-Z]+\$?", selection):
            continue
        try:
            picks = [n for n in names if re.search(selection, n)]
        except re.error:
            picks = []
        if not picks:
            problems.append("%s: -R %s selects no test" % (doc, selection))
    return len(given), len(selections)


# A test source in parentheses, "(`tests/ui/paint_test.cpp`", places the
# tests named before it in the same table cell or line, back to the previous
# such source; a table row whose first cell names tests and whose second
# holds only test sources places them in those.
PLACED_IN = re.compile(r"\(`(tests/[\w./-]+\.cpp)`")


def placements(text):
    """(test name as given, its sources) for every test a document places."""
    found = []
    for line in FENCE.sub("", text).split("\n"):
        cells = line.strip().strip("|").split("|") if line.startswith("|") else [line]
        first = [span for span in SPAN.findall(cells[0]) if TEST_SHAPE.fullmatch(span)]
        if len(cells) > 1 and first and re.fullmatch(r"\s*`tests/[\w./-]+\.cpp`(?:,\s*`tests/[\w./-]+\.cpp`)*\s*",
                                                     cells[1]):
            found += [(name, tuple(SPAN.findall(cells[1]))) for name in first]
        for cell in cells:
            start = 0
            for m in PLACED_IN.finditer(cell):
                found += [(span, (m.group(1),)) for span in SPAN.findall(cell[start:m.start()])
                          if TEST_SHAPE.fullmatch(span) and not FILE_ENDING.search(span)]
                start = m.end()
    return found


def check_placements(doc, text):
    """Each test a document places in a source is defined there, every one
    that a pattern ("review.*") picks."""
    placed = placements(text)
    for name, sources in placed:
        picked = [n for n in file_of if pattern_of(name).fullmatch(n)]
        elsewhere = sorted({file_of[n] for n in picked} - set(sources))
        if picked and elsewhere:
            problems.append("%s places %s in %s, but %s defines %s" % (
                doc, name, ", ".join(sources), ", ".join(elsewhere),
                "it" if len(picked) == 1 else "some of them"))
    return len(placed)


def code_map_test_spans(rows):
    """The code map's test cells' code spans that are not files or folders."""
    return {span for row in rows if len(row) == 3 for span in SPAN.findall(row[2])
            if not os.path.exists(os.path.join(root, span)) and not span.startswith("_")}


names = ctest_names()
docs = ["README.md"] + sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md")))
for doc in docs:
    check_paths(doc)
rows = code_map_rows()
for row in rows:
    if len(row) != 3:
        problems.append("code map row with %d cells, not 3: %s" % (len(row), row))
        continue
    check_functions(row[0], row[1])
code_map_tests = code_map_test_spans(rows)
counted_names = counted_selections = counted_placed = 0
for doc in docs:
    n, r = check_test_names(doc, read(doc), names, code_map_tests)
    counted_names += n
    counted_selections += r
    counted_placed += check_placements(doc, read(doc))

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print("docs: %d documents: their files, the code map's functions, %d test names, %d placed in their sources, and "
      "%d -R selections all found (%d CTest names defined)"
      % (len(docs), counted_names, counted_placed, counted_selections, len(names)))
