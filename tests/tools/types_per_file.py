#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lists every class or struct whose members are defined in more than one .cpp.

A type that needs several source files has grown a second responsibility; this
finds them. Only out-of-line definitions at the top level of a source file
count (`Type::member(` or `Type::kConstant =`), attributed to the outermost
class or struct of the qualifier, so a nested type's definitions belong to its
owner. Qualifiers that name a namespace are not types and are ignored; member
templates written in headers do not count.

    tests/tools/types_per_file.py [src]

Exits 1 when any type spreads over more than one source file.
"""
import collections
import pathlib
import re
import sys

DECLARATION = re.compile(r"^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\b(?!\s*;)",
                         re.M)
NAMESPACE = re.compile(r"^\s*namespace\s+([\w:]+)\s*\{", re.M)
# A definition starts at column 0: a member function (possibly after its return
# type) or a static data member.
DEFINITION = re.compile(r"^(?!\s)(?!(?:return|class|struct)\b)[^;{}()=/#\n]*?\b((?:\w+(?:<[^<>]*>)?::)+)~?(?:operator\s*\S+?|\w+)\s*(?:\(|=|\{)",
                        re.M)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    types, namespaces = set(), set()
    sources = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        text = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
        types.update(DECLARATION.findall(text))
        for name in NAMESPACE.findall(text):
            namespaces.update(name.split("::"))
        if path.suffix == ".cpp":
            sources.append((path, text))
    # A name declared both ways (a type in one namespace, a namespace elsewhere) counts as a type.
    namespaces -= types

    files = collections.defaultdict(set)
    for path, text in sources:
        for qualifier in DEFINITION.findall(text):
            parts = [re.sub(r"<.*", "", p) for p in qualifier.split("::") if p]
            parts = [p for p in parts if p not in namespaces and p != "veskaro"]
            if not parts or parts[0] not in types:
                continue
            files[parts[0]].add(str(path))

    spread = {name: sorted(paths) for name, paths in files.items() if len(paths) > 1}
    for name in sorted(spread):
        print(f"{name}: {len(spread[name])} files")
        for path in spread[name]:
            print(f"    {path}")
    print(f"{len(spread)} of {len(files)} types with out-of-line members spread over more than one source file")
    return 1 if spread else 0


if __name__ == "__main__":
    sys.exit(main())
