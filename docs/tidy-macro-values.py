#!/usr/bin/env python3
"""Makes the "Value:" blocks of macros in Doxygen's HTML read as the code they expand to.

Doxygen shows a multi-line macro with its line-continuation backslashes (and, where comments
stood inside the body, a second column of them), and its highlighter takes the body for one long
preprocessor directive after the first token paste. Comments inside the body leave empty lines
behind. This removes the continuation backslashes, the empty lines and that highlighting from
every Value block; nothing else is touched.

usage: tidy-macro-values.py <doxygen html dir>
"""

import os
import re
import sys

VALUE = re.compile(r'(<b>Value:</b><div class="fragment">)(.*?)(</div><!-- fragment -->)', re.S)
LINE = re.compile(r'(<div class="line">)(.*?)(</div>)')
DIRECTIVE = re.compile(r'<span class="preprocessor">(.*?)</span>', re.S)
CONTINUATION = re.compile(r'(\s*\\)+\s*$')


def tidy_line(match):
    text = CONTINUATION.sub("", DIRECTIVE.sub(r"\1", match.group(2)))
    return match.group(1) + text + match.group(3) if text.strip() else ""


def tidy_block(match):
    lines = LINE.sub(tidy_line, match.group(2))
    return match.group(1) + re.sub(r"\n\n+", "\n", lines).strip("\n") + match.group(3)


def main(html_dir):
    changed = 0
    for name in sorted(os.listdir(html_dir)):
        if not name.endswith(".html"):
            continue
        path = os.path.join(html_dir, name)
        text = open(path, encoding="utf-8").read()
        tidied = VALUE.sub(tidy_block, text)
        if tidied != text:
            open(path, "w", encoding="utf-8").write(tidied)
            changed += 1
    print("tidy-macro-values: %d pages with macro values tidied" % changed)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    main(sys.argv[1])
