#!/usr/bin/env python3
"""Checks that the API reference shows every public declaration of the headers it documents.

The headers are those named by INPUT in the Doxyfile. Their declarations are read from clang's
AST of a translation unit that includes them all (so macros expand as the compiler expands them),
independently of Doxygen; the reference is read from Doxygen's XML output. Every public member,
friend, namespace-scope declaration, class and macro of those headers must appear there, with a
description, as often as the headers declare it (overloads count one each). Besides:
 - each header has a file page with a one-line description (its `@file` comment);
 - each interface's page documents its identifier: the identifier IID_<interface> that the
   headers declare is referred to, as a link, by the interface's description;
 - what EXCLUDE_SYMBOLS names (internals, macros included) is skipped above and has no page
   or entry.

usage: check-reference.py --doxyfile docs/Doxyfile --xml <doxygen output>/xml [--clang clang++]
Run from the source root. Exits 1 and lists what is missing.
"""

import argparse
import collections
import fnmatch
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def read_doxyfile(path):
    """The Doxyfile's settings as lists of words; continuation lines joined, += appended."""
    settings = {}
    text = open(path, encoding="utf-8").read().replace("\\\n", " ")
    for line in text.splitlines():
        if line.lstrip().startswith("#"):
            continue
        match = re.match(r"^([A-Z_]+)\s*(\+?=)\s*(.*)$", line)
        if not match:
            continue
        key, op, value = match.groups()
        words = shlex.split(value)
        settings[key] = settings.get(key, []) + words if op == "+=" else words
    return settings


def documented_headers(settings):
    headers = []
    for entry in settings.get("INPUT", []):
        if os.path.isdir(entry):
            headers += sorted(
                os.path.join(entry, name) for name in os.listdir(entry) if name.endswith(".h"))
        elif entry.endswith(".h"):
            headers.append(entry)
    return [os.path.realpath(h) for h in headers]


# --- The headers' declarations, from clang's AST ------------------------------------------

MEMBER_KINDS = {
    "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl",
    "FieldDecl", "VarDecl", "TypedefDecl", "TypeAliasDecl", "FunctionTemplateDecl",
}
SCOPE_KINDS = {"FunctionDecl", "VarDecl", "TypedefDecl", "TypeAliasDecl", "FunctionTemplateDecl"}


class Declarations:
    """Walks clang's JSON AST. The dump names a location's file only when it changes from the
    previous location written, so the walk follows the locations in the order they were
    written and remembers the last file named."""

    def __init__(self, headers):
        self.headers = set(headers)
        self.file = None
        self.line = None
        self.members = collections.Counter()  # (scope, name) -> declarations
        self.where = {}  # (scope, name) -> "file:line" of the first declaration
        self.classes = {}  # scope of each class -> "file:line"

    def _bare(self, loc):
        if loc.get("file"):
            self.file = os.path.realpath(loc["file"])
        if loc.get("line"):
            self.line = loc["line"]
        return self.file, self.line

    def _location(self, loc):
        """Follows a location; answers where the declaration stands (the expansion of a macro)."""
        if not loc:
            return None, None
        if "spellingLoc" in loc:
            self._bare(loc["spellingLoc"])
            return self._bare(loc["expansionLoc"])
        return self._bare(loc)

    def _skip(self, node):
        """Follows every location of a subtree that is not walked as declarations."""
        for key, value in node.items():
            if key == "includedFrom":
                continue
            if isinstance(value, dict):
                if key in ("loc", "begin", "end", "spellingLoc", "expansionLoc"):
                    self._location(value) if key in ("loc", "begin", "end") else self._bare(value)
                else:
                    self._skip(value)
            elif isinstance(value, list):
                for item in value:
                    if isinstance(item, dict):
                        self._skip(item)

    def _enter(self, node):
        """Follows the node's own locations; answers (file, line) of its declaration."""
        position = self._location(node.get("loc", {}))
        rng = node.get("range", {})
        self._location(rng.get("begin", {}))
        self._location(rng.get("end", {}))
        return position

    def _add(self, scope, name, position):
        key = (scope, name)
        self.members[key] += 1
        self.where.setdefault(key, "%s:%s" % (os.path.relpath(position[0]), position[1]))

    def _enum(self, node, scope, position):
        name = node.get("name")
        if name:
            self._add(scope, name, position)
        values = scope + (name,) if node.get("scopedEnumTag") else scope
        for item in node.get("inner", []):
            item_position = self._enter(item)
            if item.get("kind") == "EnumConstantDecl":
                self._add(values, item["name"], item_position)
            self._skip({k: v for k, v in item.items() if k == "inner"})

    def walk(self, node, scope=()):
        for item in node.get("inner", []):
            self._declaration(item, scope)

    def _declaration(self, node, scope):
        kind = node.get("kind")
        position = self._enter(node)
        rest = {k: v for k, v in node.items() if k not in ("loc", "range")}
        mine = position[0] in self.headers and not node.get("isImplicit")
        if kind == "NamespaceDecl" and node.get("name"):
            self.walk(node, scope + (node["name"],))
        elif kind == "LinkageSpecDecl":
            self.walk(node, scope)
        elif kind == "CXXRecordDecl" and node.get("completeDefinition") and node.get("name"):
            if mine:
                self._class(node, scope + (node["name"],), position)
            else:
                self._skip(rest)
        elif kind == "EnumDecl" and mine:
            self._enum(node, scope, position)
        else:
            if kind in SCOPE_KINDS and mine:
                self._add(scope, node["name"], position)
            self._skip(rest)

    def _class(self, node, scope, position):
        self.classes[scope] = "%s:%s" % (os.path.relpath(position[0]), position[1])
        access = "private" if node.get("tagUsed") == "class" else "public"
        for item in node.get("inner", []):
            kind = item.get("kind")
            item_position = self._enter(item)
            rest = {k: v for k, v in item.items() if k not in ("loc", "range")}
            if kind == "AccessSpecDecl":
                access = item["access"]
            elif item.get("isImplicit"):
                self._skip(rest)
            elif kind == "FriendDecl":
                # A friend function defined in the class is part of its interface, whatever
                # the access section it stands in.
                for friend in item.get("inner", []):
                    friend_position = self._enter(friend)
                    if friend.get("kind") == "FunctionDecl":
                        self._add(scope, friend["name"], friend_position)
                    self._skip({k: v for k, v in friend.items() if k not in ("loc", "range")})
            elif access != "public":
                self._skip(rest)
            elif kind == "CXXRecordDecl" and item.get("completeDefinition") and item.get("name"):
                self._class(item, scope + (item["name"],), item_position)
            elif kind == "EnumDecl":
                self._enum(item, scope, item_position)
            elif kind in MEMBER_KINDS:
                self._add(scope, item["name"], item_position)
                self._skip(rest)
            else:
                self._skip(rest)


def header_declarations(headers, include_dirs, clang):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as unit:
        for header in headers:
            unit.write('#include "%s"\n' % header)
    try:
        command = [clang, "-std=c++17", "-fsyntax-only", "-Xclang", "-ast-dump=json"] + ["-I" + d for d in include_dirs] + [unit.name]
        dump = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(unit.name)
    declarations = Declarations(headers)
    declarations.walk(json.loads(dump))
    return declarations


def header_macros(headers):
    """Macro names each header defines, read from its text."""
    macros = {}
    for header in headers:
        for number, line in enumerate(open(header, encoding="utf-8"), 1):
            match = re.match(r"\s*#\s*define\s+(\w+)", line)
            if match:
                macros.setdefault(match.group(1), "%s:%d" % (os.path.relpath(header), number))
    return macros


# --- The reference, from Doxygen's XML ----------------------------------------------------


def has_text(element):
    return element is not None and "".join(element.itertext()).strip() != ""


def described(memberdef):
    return any(has_text(memberdef.find(tag))
               for tag in ("briefdescription", "detaileddescription", "inbodydescription"))


def excluded(settings):
    """A test of a qualified name against EXCLUDE_SYMBOLS: the name, or a scope it is in,
    matches one of the patterns (`*` as Doxygen reads it)."""
    patterns = settings.get("EXCLUDE_SYMBOLS", [])

    def test(qualified):
        parts = qualified.split("::")
        names = ["::".join(parts[:n]) for n in range(1, len(parts) + 1)]
        return any(fnmatch.fnmatchcase(name, pattern) for name in names for pattern in patterns)

    return test


class Reference:
    def __init__(self, xml_dir):
        self.members = collections.Counter()  # (scope, name) -> documented public entries
        self.undescribed = set()
        self.classes = set()
        self.macros = set()
        self.compounds = set()  # qualified names of the classes and namespaces with a page
        self.files = {}  # file name -> its brief description
        self.class_refs = {}  # class scope -> names its description links to
        index = ET.parse(os.path.join(xml_dir, "index.xml")).getroot()
        for compound in index.findall("compound"):
            kind = compound.get("kind")
            if kind not in ("class", "struct", "union", "namespace", "file"):
                continue
            name = compound.findtext("name")
            path = os.path.join(xml_dir, compound.get("refid") + ".xml")
            compounddef = ET.parse(path).getroot().find("compounddef")
            if kind == "file":
                brief = compounddef.find("briefdescription")
                self.files[name] = "".join(brief.itertext()).strip() if brief is not None else ""
            else:
                self.compounds.add(name)
            if kind in ("class", "struct", "union"):
                self.classes.add(tuple(name.split("::")))
                self.class_refs[tuple(name.split("::"))] = {
                    ref.text for tag in ("briefdescription", "detaileddescription")
                    for ref in compounddef.find(tag).iter("ref")}
            self._compound(compounddef, kind, name)

    def _compound(self, compounddef, kind, name):
        scope = () if kind == "file" else tuple(name.split("::"))
        for memberdef in compounddef.iter("memberdef"):
            if memberdef.get("prot") != "public":
                continue
            member_kind = memberdef.get("kind")
            member = memberdef.findtext("name")
            if member_kind == "define":
                if described(memberdef):
                    self.macros.add(member)
                continue
            qualified = memberdef.findtext("qualifiedname")
            # A file lists the namespace members declared in it too; each belongs to its own
            # scope, and its namespace's compound counts it.
            if kind == "file" and qualified and "::" in qualified:
                continue
            self._count(scope, member, memberdef)
            if member_kind == "enum":
                values = scope + (member,) if memberdef.get("strong") == "yes" else scope
                for value in memberdef.findall("enumvalue"):
                    self._count(values, value.findtext("name"), value)

    def _count(self, scope, name, element):
        if described(element):
            self.members[(scope, name)] += 1
        else:
            self.undescribed.add((scope, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--doxyfile", required=True)
    parser.add_argument("--xml", required=True)
    parser.add_argument("--clang", default="clang++")
    args = parser.parse_args()

    settings = read_doxyfile(args.doxyfile)
    headers = documented_headers(settings)
    include_dirs = sorted({os.path.dirname(h) for h in headers} |
                          {os.path.realpath(d) for d in settings.get("INCLUDE_PATH", [])})
    declared = header_declarations(headers, include_dirs, args.clang)
    reference = Reference(args.xml)
    internal = excluded(settings)
    declared.classes = {k: v for k, v in declared.classes.items() if not internal("::".join(k))}
    declared.members = collections.Counter({
        k: v for k, v in declared.members.items() if not internal("::".join(k[0] + (k[1],)))})

    missing = []
    for header in headers:
        name = os.path.basename(header)
        if not reference.files.get(name):
            missing.append("%s: no file page with a description (a `@file` comment)" %
                           os.path.relpath(header))
    identifiers = 0
    for scope, name in sorted(declared.members):
        if scope == () and name.startswith("IID_") and (name[4:],) in declared.classes:
            identifiers += 1
            if name not in reference.class_refs.get((name[4:],), set()):
                missing.append("%s: the page of %s does not link its identifier %s" %
                               (declared.where[((), name)], name[4:], name))
    for name in sorted(reference.compounds):
        if internal(name):
            missing.append("%s is internal (EXCLUDE_SYMBOLS) but has a page" % name)
    for scope, where in sorted(declared.classes.items()):
        if scope not in reference.classes:
            missing.append("%s: class %s has no page" % (where, "::".join(scope)))
    for key, count in sorted(declared.members.items()):
        shown = reference.members.get(key, 0)
        if shown < count:
            scope, name = key
            what = "::".join(scope + (name,))
            state = " (listed without a description)" if key in reference.undescribed else ""
            missing.append("%s: %s: %d of %d declarations in the reference%s" %
                           (declared.where[key], what, shown, count, state))
    macros = {k: v for k, v in header_macros(headers).items() if not internal(k)}
    for name, where in sorted(macros.items()):
        if name not in reference.macros:
            missing.append("%s: macro %s is not in the reference" % (where, name))

    members = sum(declared.members.values())
    if missing:
        print("reference: %d public declarations missing from %s:" % (len(missing), args.xml))
        for line in missing:
            print("  " + line)
        return 1
    print("reference: %d headers with file pages, %d classes, %d interface identifiers, "
          "%d public declarations and %d macros, all shown" %
          (len(headers), len(declared.classes), identifiers, members, len(macros)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
