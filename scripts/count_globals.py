#!/usr/bin/env python3
"""Lists the mutable objects of static storage in the program's own code.

Usage: scripts/count_globals.py [BUILD_DIR] [--by-folder]

Reads the object files of the program's libraries, marlune and marlunedb in
BUILD_DIR (default build) with objdump and takes every object symbol in a
writable data section (.data, .bss and their thread-local forms; .data.rel.ro
holds constants and is left out). Compiler-made symbols (guard variables,
vtables, typeinfo, personality references) are dropped, and so is every object
whose definition in its source file is const or constexpr (a const std::string
lives in .bss because it is made at start-up, but nothing changes it). What is
left is state a function can change: namespace-scope variables, class statics
and function-local statics.
"""
import os
import re
import subprocess
import sys

WRITABLE = re.compile(r"^\.(t?data|t?bss)(\..*)?$")
COMPILER_MADE = re.compile(r"guard variable|vtable for|typeinfo|DW\.ref|__gxx_personality|\.L")


def objects(build):
    for root, _, files in os.walk(os.path.join(build, "CMakeFiles")):
        base = os.path.basename(root)
        parts = root.split(os.sep)
        target = next((p for p in parts if p.endswith(".dir")), "")
        if not (target.startswith("marlune_") or target in ("marlune.dir", "marlunedb.dir")):
            continue
        for f in files:
            if f.endswith(".o"):
                yield os.path.join(root, f)


def source_of(obj):
    # build/CMakeFiles/<target>.dir/<folder>/<file>.cpp.o -> <folder>/<file>.cpp
    rel = obj.split(".dir" + os.sep, 1)[1]
    return rel[: -len(".o")]


def symbols(obj):
    out = subprocess.run(["objdump", "-t", "-C", obj], capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if " O " not in line or len(fields) < 6:
            continue
        section = fields[3] if fields[2] == "O" else fields[2]
        m = re.search(r"\s(\.[\w.]+)\s+[0-9a-f]{16}\s+(.*)$", line)
        if not m:
            continue
        section, name = m.group(1), m.group(2)
        if name.startswith(".hidden "):
            name = name[len(".hidden "):]
        if not WRITABLE.match(section) or "rel.ro" in section or COMPILER_MADE.search(name):
            continue
        yield name


def short_name(name):
    name = re.sub(r"\[abi:cxx11\]", "", name)
    depth = 0
    last = ""
    cut = 0
    i = 0
    # the last component outside parentheses and templates
    while i < len(name):
        c = name[i]
        if c in "(<":
            depth += 1
        elif c in ")>":
            depth -= 1
        elif depth == 0 and name.startswith("::", i):
            cut = i + 2
            i += 1
        i += 1
    return name[cut:]


def declared_const(source_text, name):
    pattern = re.compile(r"(^|[;{}\n])[^;{}\n]*\b(const|constexpr)\b[^;{}\n=]*[\s*&]" +
                         re.escape(name) + r"\s*(\[|=|\{|;|\()")
    return bool(pattern.search(source_text))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0] if args else "build"
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    headers = ""
    for folder, _, files in os.walk(root):
        if os.sep + "build" in folder or os.sep + "." in folder:
            continue
        for f in files:
            if f.endswith(".h"):
                headers += open(os.path.join(folder, f), encoding="utf-8", errors="replace").read()
    found = {}
    for obj in objects(build):
        src = source_of(obj)
        path = os.path.join(root, src)
        if not os.path.exists(path):
            continue  # an object left in the build tree by a source since moved or removed
        text = open(path, encoding="utf-8", errors="replace").read()
        for name in symbols(obj):
            short = short_name(name)
            if declared_const(text, short) or declared_const(headers, short):
                continue
            # An inline variable is one object, whichever files define it.
            found.setdefault(name if "anonymous namespace" not in name else (src, name), (src, name))
    found = set(found.values())
    for src, name in sorted(found):
        print(f"{src}: {name}")
    if "--by-folder" in sys.argv:
        folders = {}
        for src, _ in found:
            folders[src.split("/")[0]] = folders.get(src.split("/")[0], 0) + 1
        for folder, n in sorted(folders.items()):
            print(f"# {folder}: {n}", file=sys.stderr)
    print(f"# {len(found)} mutable objects of static storage", file=sys.stderr)


if __name__ == "__main__":
    main()
