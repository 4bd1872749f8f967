#!/usr/bin/env python3
"""Compiles every source of a build tree on its own, to its syntax only.

A source that uses a header without including it still compiles in a batch, where an
earlier source of the batch brought the header in, and in a target with a precompiled
header, which brings in the framework and the standard headers: only compiled alone
does it fail, as it does in a user's build. This takes the compile_commands.json of a
tree configured source by source and without precompiled headers (configured only:
nothing needs to be built) and runs each source's own command with -fsyntax-only, in
parallel, warnings as errors. It prints every failure and exits with 1 if there was
one.

    scripts/check-includes.py [-j JOBS] BUILD_DIR [FOLDER...]

Given folders of the tree (Tests, Fuzz, ...), only the sources under them are checked.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def syntax_command(entry):
    """The entry's compile command, checking the syntax only: no object, no depfile."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg)
    # -include of a precompiled header would hide what a source misses.
    for i, arg in enumerate(out):
        if arg == "-include" and i + 1 < len(out) and "cmake_pch" in out[i + 1]:
            sys.exit(f"check-includes: {entry['file']} is compiled with a precompiled "
                     "header: configure the tree with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON")
    return out + ["-fsyntax-only", "-Werror"]


def check(entry):
    result = subprocess.run(syntax_command(entry), cwd=entry["directory"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return entry["file"], result.returncode, result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    parser.add_argument("build_dir")
    parser.add_argument("folders", nargs="*")
    options = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    folders = [os.path.join(root, folder.rstrip("/")) + os.sep for folder in options.folders]
    with open(os.path.join(options.build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    # A source compiled by several targets with the same command is checked once.
    unique = {}
    for entry in entries:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if folders and not any(source.startswith(folder) for folder in folders):
            continue
        unique.setdefault((entry["directory"], tuple(syntax_command(entry))), entry)
    failed = []
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for source, code, output in pool.map(check, unique.values()):
            if code != 0:
                failed.append(source)
                print(output, end="", flush=True)
    print(f"check-includes: {len(unique)} sources, {len(failed)} failed")
    for source in failed:
        print(f"  {source}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
