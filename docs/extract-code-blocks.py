#!/usr/bin/env python3
"""Writes the fenced code blocks of one language from a Markdown file into one source file,
in their order, each preceded by a #line directive (for C++) so that the compiler's messages
point at the Markdown. The tests build and run what comes out, so the documents cannot drift
from the code.

usage: extract-code-blocks.py <markdown> <language> <output>
"""

import argparse
import re
import sys

FENCE = re.compile(r"^```(\S*)\s*$")


def blocks(path, language):
    found = []
    current = None
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        match = FENCE.match(line.rstrip("\n"))
        if current is None:
            if match and match.group(1):
                current = (match.group(1), number + 1, [])
        elif match and not match.group(1):
            if current[0] == language:
                found.append((current[1], current[2]))
            current = None
        else:
            current[2].append(line)
    if current is not None:
        sys.exit("%s:%d: code block not closed" % (path, current[1] - 1))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("markdown")
    parser.add_argument("language")
    parser.add_argument("output")
    args = parser.parse_args()
    found = blocks(args.markdown, args.language)
    if not found:
        sys.exit("%s: no %s blocks" % (args.markdown, args.language))
    with open(args.output, "w", encoding="utf-8") as out:
        for first_line, lines in found:
            if args.language == "cpp":
                out.write('#line %d "%s"\n' % (first_line, args.markdown))
            out.writelines(lines)


if __name__ == "__main__":
    main()
