#!/usr/bin/env python3
"""Mends two faults of Doxygen's member tables of inherited members in its HTML.

- Members of a base's base that the nearer base overrides (IUnknown's and IDispatch's pure
  virtual operations, which ZYMBaseUnknown implements) are listed again, outside any collapsed
  "inherited from" section, as if the class had still to implement them. A row is such a repeat
  when it belongs to no "inherited from" section, documents a member of another page, and that
  member's name is listed on the page already; its rows are removed.
- The description row of an inherited enum lacks its section's class, so it stays visible when
  the section is collapsed; it is given the class of its member's row.

usage: tidy-inherited-members.py <doxygen html dir>
"""

import os
import re
import sys

ROW = re.compile(r'<tr class="(memitem|memdesc|separator):(\w+)([^"]*)">.*?</tr>\n?', re.S)
NAME = re.compile(r'<td class="memItemRight"[^>]*>(?:<a class="el" href="([^"#]*)#\w+">)?'
                  r'(?:<b>)?([\w:]+)')


def tidy(page, text):
    rows = list(ROW.finditer(text))
    sections = {}  # member id -> the " inherit <section>" classes of its member row
    listed = {}  # member name -> ids of the rows listing it
    strays = set()
    for row in rows:
        kind, member, classes = row.groups()
        if kind != "memitem":
            continue
        name = NAME.search(row.group(0))
        if not name:
            continue
        target, label = name.groups()
        listed.setdefault(label, set()).add(member)
        if "inherit" in classes:
            sections[member] = classes
        elif target and target != page:
            strays.add((member, label))
    repeated = {member for member, label in strays if listed[label] - {member}}

    def mend(row):
        kind, member, classes = row.groups()
        if member in repeated and "inherit" not in classes:
            return ""
        if member in sections and "inherit" not in classes:
            return row.group(0).replace('%s:%s"' % (kind, member),
                                        '%s:%s%s"' % (kind, member, sections[member]), 1)
        return row.group(0)

    return ROW.sub(mend, text), len(repeated)


def main():
    html = sys.argv[1]
    pages = removed = 0
    for name in sorted(os.listdir(html)):
        # Only class pages have inherited members.
        if not re.match(r"(class|struct)\w+\.html$", name):
            continue
        path = os.path.join(html, name)
        text = open(path, encoding="utf-8").read()
        tidied, count = tidy(name, text)
        if tidied != text:
            open(path, "w", encoding="utf-8").write(tidied)
            pages += 1
            removed += count
    print("tidy-inherited-members: %d pages mended, %d repeated members removed" % (pages, removed))


if __name__ == "__main__":
    main()
