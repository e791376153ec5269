#!/usr/bin/env python3
"""Fails when a file goes over the library's interfaces, or spells how many there are, instead
of taking them from their one list, ZYM_TARNELIFC_INTERFACES in
ZYMTarnelIfc/interfaces/ZYMTarnelIfcInterfaces.h.

Naming one interface for its own sake is what every client does, the list's element type
most of all; what the check finds is a list kept by hand:
 - a statement (C and C++: up to its `;`; other files: a paragraph) that names three or more
   listed interfaces other than the element type;
 - three or more statements in a row that are the same but for the one interface each names;
 - the number of interfaces, in figures or in words, beside what it counts (interfaces,
   registration entries, meta-objects), or that number plus one or two beside the table's
   slots and markers or a count of failures.
Comments count for the number (a comment that spells it is wrong once an interface is added),
not for the names. The list itself, each interface's own header and source, this check (whose
self-test holds enumerations on purpose) and the files that commands write (symbol lists, ABI baseline, the demo's expected output, benchmark
results) are not read. The list header's includes must be its interfaces' headers, in order.

usage: check-interface-list.py [--self-test] [FILE...]   (default: every file git tracks)
Run from the source root. Exits 1 and names each place it finds.
"""

import argparse
import os
import re
import subprocess
import sys

LIST = "ZYMTarnelIfc/interfaces/ZYMTarnelIfcInterfaces.h"
ELEMENT = "ZYMIMmiMechanicalFeature"  # the list's element type, named everywhere
GENERATED = re.compile(
    r"^(abi/.*\.abi|tests/(foundation|windows)/exported-symbols\.txt|examples/zym-host\.expected"
    r"|bench/results/.*|fuzz/corpus/.*)$")
C_FAMILY = (".h", ".cpp", ".c", ".def")
HASH_COMMENTS = (".py", ".sh", ".cmake", ".txt", ".in", ".gdb")
WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
         "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen"]
# What the number counts, as a word or as part of a name (kInterfaceCount, TableEntries).
COUNTED = r"\binterfaces?\b|interfaces\b|interfacecount|entries\b|\bentry\b|registration" \
          r"|\bmeta-?objects?\b|\bdictionary\b|\brelocations\b"
# The table has a marker on either side of its entries; the fault sweep fails the root's
# creation and each interface's.
AROUND_TABLE = r"\bmarkers?\b|\bfailures\b|pointer slots"


def read_list(root="."):
    text = open(os.path.join(root, LIST), encoding="utf-8").read()
    body = re.search(r"#define ZYM_TARNELIFC_INTERFACES\(X\)((?:.*\\\n)*.*)", text)
    names = re.findall(r"\bX\((\w+)\)", body.group(1)) if body else []
    includes = re.findall(r'^#include "(\w+)\.h"', text, re.M)
    return names, includes


def strip_comments(text, path):
    """The text with its comments blanked out, line breaks kept; string literals stay."""
    if path.endswith(C_FAMILY):
        pattern = re.compile(r'"(?:\\.|[^"\\\n])*"|//[^\n]*|/\*.*?\*/', re.S)
        return pattern.sub(lambda m: m.group(0) if m.group(0)[0] == '"'
                           else re.sub(r"[^\n]", " ", m.group(0)), text)
    if path.endswith(HASH_COMMENTS) or os.path.basename(path) in ("run", "CMakeLists.txt"):
        return re.sub(r"(^|\s)#[^\n]*", r"\1", text)
    return text


def pieces(text, path):
    """(first line, text) of each statement: up to a `;` in C and C++, else a paragraph."""
    if path.endswith(C_FAMILY):
        blocks = re.split(r"(?<=;)", text)
    else:
        blocks = re.split(r"(?<=\n)(?=[ \t]*\n)", text)
    parts, line = [], 1
    for block in blocks:
        if block.strip():
            parts.append((line + block[:len(block) - len(block.lstrip())].count("\n"), block))
        line += block.count("\n")
    return parts


def named(text, names):
    """The listed interfaces a text names, also inside IID_<name>, <name>_var and strings."""
    return [n for n in names if re.search(r"(?<![A-Za-z0-9])%s(?![A-Za-z0-9])" % n, text)]


def first_line_of(first, body, names):
    """The line within a statement where it first names a listed interface."""
    at = min((m.start() for n in names
              for m in [re.search(r"(?<![A-Za-z0-9])%s(?![A-Za-z0-9])" % n, body)] if m),
             default=0)
    return first + body[:at].count("\n")


def count_spellings(count, figures=True):
    """Patterns of the number beside what it counts; in words only, with figures=False."""
    def forms(n):
        return ([str(n)] if figures else []) + ([WORDS[n]] if n < len(WORDS) else [])
    # No figure between the number and what it counts: "slots 8 and 9 are the destructor's
    # entries" counts slots, whatever the number of interfaces.
    near = lambda numbers, what: re.compile(
        r"(?i)(?<![\w.])(?:%s)(?![\w.])(?:(?!\d).){0,40}?(?:%s)|(?:%s)(?:(?!\d).){0,12}?"
        r"(?<![\w.])(?:%s)(?![\w.])" % ("|".join(numbers), what, what, "|".join(numbers)))
    return [near(forms(count), COUNTED), near(forms(count + 1) + forms(count + 2), AROUND_TABLE)]


def check_text(path, text, names, count):
    findings = []
    code = strip_comments(text, path)
    others = [n for n in names if n != ELEMENT]
    statements = pieces(code, path)
    for first, body in statements:
        listed = named(body, others)
        if len(listed) >= 3:
            findings.append("%s:%d: names %d of the interfaces (%s): take them from "
                            "ZYM_TARNELIFC_INTERFACES" % (path, first_line_of(first, body, listed),
                                                          len(listed), ", ".join(listed)))
    if path.endswith(C_FAMILY):
        run = []
        for first, body in statements + [(0, "")]:
            listed = named(body, names)
            shape = None
            if len(listed) == 1:
                shape = re.sub(r"\s+", " ", re.sub(
                    r"(?<![A-Za-z0-9])%s(?![A-Za-z0-9])" % listed[0], "@", body)).strip()
            if run and shape is not None and shape == run[0][2] and \
                    listed[0] not in [r[1] for r in run]:
                run.append((first, listed[0], shape))
                continue
            if len(run) >= 3:
                findings.append("%s:%d: %d statements alike but for the interface (%s): expand "
                                "ZYM_TARNELIFC_INTERFACES instead" %
                                (path, run[0][0], len(run), ", ".join(r[1] for r in run)))
            run = [(first, listed[0], shape)] if shape is not None else []
    spellings, in_words = count_spellings(count), count_spellings(count, figures=False)
    for number, line in enumerate(text.splitlines(), 1):
        words = re.sub(r"(?<=[a-z])(?=[A-Z])", " ", line)  # test names: CallsTheSevenEntries
        if any(s.search(line) for s in spellings) or any(s.search(words) for s in in_words):
            findings.append("%s:%d: spells the number of interfaces: use "
                            "ZYM_TARNELIFC_INTERFACE_COUNT, or say \"every interface\": %s" %
                            (path, number, line.strip()))
    return findings


def tracked_files():
    out = subprocess.run(["git", "ls-files"], check=True, capture_output=True, text=True).stdout
    return out.split()


def check_tree(files):
    names, includes = read_list()
    findings = []
    if not names:
        return ["%s: no rows X(<interface>) in ZYM_TARNELIFC_INTERFACES" % LIST], 0
    if includes != names:
        findings.append("%s: includes %s, but lists %s: one header per row, in the list's "
                        "order" % (LIST, ", ".join(includes), ", ".join(names)))
    # The list, what it lists, and this check (its self-test spells enumerations on purpose).
    own = {LIST, "tools/check-interface-list.py"} | {"ZYMTarnelIfc/interfaces/%s.h" % n for n in names} | \
          {"ZYMTarnelIfc/ZYMTarnelIfc.m/src/%s.cpp" % n for n in names}
    read = 0
    for path in files:
        if path in own or GENERATED.match(path) or not os.path.isfile(path):
            continue
        try:
            text = open(path, encoding="utf-8").read()
        except UnicodeDecodeError:
            continue  # images and other binary files
        read += 1
        findings += check_text(path, text, names, len(names))
    return findings, read


# --- Self-test: what the check must find, and what it must leave alone ---------------------

NAMES = ["ZYMIBasicTool", "ZYMIBodyRequest", ELEMENT, "ZYMIMmiUseBodyContent",
         "ZYMIMmiUsePrtPart", "ZYMIMmiViewServices", "ZYMIPartRequest"]
SELF_TEST = [
    # (what, file name, text, findings expected)
    ("a table of names", "a.cpp",
     'const char* k[] = {\n  "ZYMIBasicTool", "ZYMIBodyRequest",\n  "ZYMIMmiUsePrtPart"};\n', 1),
    ("nested rows of identifiers", "a.cpp",
     "const Row k[] = {\n  {IID_ZYMIBasicTool, &ZYMIBasicTool::MetaObject},\n"
     "  {IID_ZYMIBodyRequest, &ZYMIBodyRequest::MetaObject},\n"
     "  {IID_ZYMIPartRequest, &ZYMIPartRequest::MetaObject}};\n", 1),
    ("the interfaces' headers included one by one", "a.h",
     '#include "ZYMIBasicTool.h"\n#include "ZYMIBodyRequest.h"\n#include "ZYMIPartRequest.h"\n'
     "int x;\n", 1),
    ("calls alike but for the interface", "a.h",
     "  run.Check<ZYMIBasicTool_var>(IID_ZYMIBasicTool);\n"
     "  run.Check<ZYMIMmiMechanicalFeature_var>(IID_ZYMIMmiMechanicalFeature);\n"
     "  run.Check<ZYMIPartRequest_var>(IID_ZYMIPartRequest);\n", 1),
    ("a count in figures", "a.cpp", "constexpr int kInterfaceCount = 7;\n", 1),
    ("the table's markers", "a.cpp",
     'EXPECT_EQ(end - begin, 8) << "the markers are the first and last of nine slots";\n', 1),
    ("the table's size", "a.cpp", "// nine pointer slots in a pointer-aligned section\n", 1),
    ("failures of the sweep", "a.cpp", "EXPECT_EQ(failures, 8) << \"the root's and seven interfaces'\";\n", 1),
    ("a count in a comment", "a.cpp", "// The seven entries, in order.\nint x;\n", 1),
    ("a count in a test's name", "a.cpp", "TEST_F(Load, TableHoldsSevenRelativeRelocations) {}\n", 1),
    ("a shell loop over names", "a.sh",
     "for i in ZYMIBasicTool ZYMIBodyRequest ZYMIPartRequest; do\n  echo $i\ndone\n", 1),
    ("a Markdown table of the interfaces", "a.md",
     "| interface |\n|---|\n| ZYMIBasicTool |\n| ZYMIBodyRequest |\n| ZYMIPartRequest |\n", 1),
    # What must pass.
    ("the element type everywhere", "a.cpp",
     "ZYMIMmiMechanicalFeature_var a, b;\nZYMListValZYMIMmiMechanicalFeature_var list;\n"
     "list.Append(ZYMIMmiMechanicalFeature_var(a));\n", 0),
    ("a class of two interfaces", "a.cpp",
     "class Groove final : public ZYMIMmiMechanicalFeature, public ZYMIBodyRequest {\n"
     "  HRESULT QueryInterface(const IID& i, void** o) override {\n"
     "    if (i == IID_ZYMIMmiMechanicalFeature) *o = this;\n"
     "    else if (i == IID_ZYMIBodyRequest) *o = this;\n    return 0;\n  }\n};\n", 0),
    ("one stub per interface, each its own", "a.h",
     "template <> class Stub<ZYMIBasicTool> : public ZYMIBasicTool {\npublic:\n"
     "  int GetFeatureCount() const override { return 0; }\n};\n"
     "template <> class Stub<ZYMIBodyRequest> : public ZYMIBodyRequest {\npublic:\n"
     "  HRESULT SetRequestFlags(unsigned int) override { return 1; }\n};\n"
     "template <> class Stub<ZYMIPartRequest> : public ZYMIPartRequest {\npublic:\n"
     "  int GetBodyCount() override { return 0; }\n};\n", 0),
    ("names in a comment", "a.h",
     "// every interface (ZYMIBasicTool, ZYMIBodyRequest ... ZYMIPartRequest)\nint x;\n", 0),
    ("numbers that count something else", "a.cpp",
     'list.RemovePosition(7);\nEXPECT_EQ(list.Size(), 7) << "seven elements";\n'
     "int slot = 7; // of the list\n// Four keys fit in eight slots; slots 8 and 9 are the "
     "destructor's entries\n"
     '{7, "_ZNK14ZYMBaseUnknown14QueryInterfaceEPKc"},\nplxom : ALIGN(8)\n', 0),
    ("the count taken from the list", "a.cpp",
     "EXPECT_EQ(failures, ZYM_TARNELIFC_INTERFACE_COUNT + 1);\n", 0),
]


# With an eighth interface the same code must still pass where its numbers count other things.
EIGHT = NAMES + ["ZYMIZoneRequest"]
SELF_TEST_EIGHT = [
    ("the destructor's slots at a count of eight", "a.cpp",
     "// Slots 8 and 9 are the two destructor entries, which cannot be named.\n"
     "if (slot == 8 || slot == 9)\n", 0),
    ("a count of eight in words", "a.cpp", 'Expect(n == 8, "eight interfaces recorded");\n', 1),
]


def self_test():
    failed = 0
    cases = [(c, NAMES) for c in SELF_TEST] + [(c, EIGHT) for c in SELF_TEST_EIGHT]
    for (what, path, text, expected), names in cases:
        found = check_text(path, text, names, len(names))
        if len(found) != expected:
            failed += 1
            print("self-test: %s: %d findings, expected %d%s" %
                  (what, len(found), expected, "".join("\n  " + f for f in found)))
    print("interface list self-test: %d cases, %d failed" % (len(cases), failed))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    findings, read = check_tree(args.files or tracked_files())
    for finding in findings:
        print(finding)
    if findings:
        print("interface list: %d places keep the interfaces or their number by hand" %
              len(findings))
        return 1
    names, _ = read_list()
    print("interface list: %d interfaces, listed once; %d files read" % (len(names), read))
    return 0


if __name__ == "__main__":
    sys.exit(main())
