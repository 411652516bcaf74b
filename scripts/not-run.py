#!/usr/bin/env python3
"""Names the tests that did not run, and why, from CTest's JUnit files.

    scripts/not-run.py FILE.xml...

A skipped test says why on its output: a GoogleTest skip in the line after
"Skipped", a script in a line that begins "SKIPPED: ". A test that CTest
could not start (its program missing, a fixture that failed) has CTest's
reason, and counts as failed there too. Prints nothing when every test ran;
a test that gives no reason is listed as giving none.
"""
import sys
import xml.etree.ElementTree as ET


def reason(output, ctest_says):
    lines = [line.strip() for line in (output or "").splitlines()]
    for i, line in enumerate(lines):
        if line.startswith("SKIPPED: "):
            return line[len("SKIPPED: "):]
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1] and not lines[i + 1].startswith("["):
            return lines[i + 1]
    if ctest_says and not ctest_says.startswith("SKIP_"):
        return ctest_says
    return "no reason given"


def main(paths):
    rows = []
    for path in paths:
        try:
            suite = ET.parse(path).getroot()
        except (OSError, ET.ParseError):
            continue  # a run cut short writes none
        for case in suite.iter("testcase"):
            status = case.get("status")
            if status == "disabled":
                rows.append((case.get("name"), "disabled"))
            elif status == "notrun" and case.find("skipped") is not None:
                rows.append((case.get("name"), reason(case.findtext("system-out"), case.find("skipped").get("message"))))
    if rows:
        print(f"not run: {len(rows)} test(s)")
        for name, why in rows:
            print(f"  {name}: {why}")


if __name__ == "__main__":
    main(sys.argv[1:])
