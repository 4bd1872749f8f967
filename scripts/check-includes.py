#!/usr/bin/env python3
"""Compiles every test source on its own, to its syntax only.

The test program's sources are compiled in batches (groups of sources joined into one),
where a source that uses a header without including it still compiles because an
earlier source of its batch brought the header in: only compiled alone does it fail.
This takes the compile_commands.json of a tree configured source by source (configured
only: nothing else needs to be built), compiles the test program's precompiled header
once, then runs each test source's own command with -fsyntax-only, in parallel,
warnings as errors. It prints every failure and exits with 1 if there was one.

The precompiled header stays, as in every build of the test program: what it brings
(the test framework and a few standard headers) reaches every source in any build, so
leaving it out would only make each source parse the framework again. The libraries,
the player, the tools, the fuzz targets and the benchmarks need no such check: the
player's build and the clang build compile each of their sources on its own.

    scripts/check-includes.py [-j JOBS] BUILD_DIR [FOLDER...]

Only the sources under the folders of the tree (Tests by default) are checked.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def arguments_of(entry):
    """The entry's compile command without its outputs: no object, no depfile."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-MD", "-MMD"):
            continue
        out.append(arg)
    return out


def syntax_command(entry):
    """The entry's compile command, checking the syntax only."""
    out = []
    skip = False
    for arg in arguments_of(entry):
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg == "-c":
            continue
        out.append(arg)
    return out + ["-fsyntax-only", "-Werror"]


def run(command, directory):
    result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    parser.add_argument("build_dir")
    parser.add_argument("folders", nargs="*", default=["Tests"])
    options = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    folders = [os.path.join(root, folder.rstrip("/")) + os.sep for folder in options.folders]
    with open(os.path.join(options.build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)

    # The precompiled headers the checked sources use, compiled first (each once).
    headers = []
    sources = {}
    for entry in entries:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if source.endswith("cmake_pch.hxx.cxx") or source.endswith("cmake_pch.hxx.cpp"):
            headers.append(entry)
            continue
        if not any(source.startswith(folder) for folder in folders):
            continue
        # A source compiled by several targets with the same command is checked once.
        sources.setdefault((entry["directory"], tuple(syntax_command(entry))), entry)
    for header in headers:
        header_dir = os.path.dirname(os.path.realpath(os.path.join(header["directory"], header["file"])))
        if not any(header_dir in " ".join(command) for (_, command) in sources):
            continue
        command = arguments_of(header)
        if "-o" in command:
            os.makedirs(os.path.join(header["directory"],
                                     os.path.dirname(command[command.index("-o") + 1])), exist_ok=True)
        code, output = run(command, header["directory"])
        if code != 0:
            print(output, end="")
            sys.exit(f"check-includes: the precompiled header {header['file']} does not compile")

    failed = []
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        results = pool.map(lambda entry: (entry["file"], *run(syntax_command(entry), entry["directory"])),
                           sources.values())
        for source, code, output in results:
            if code != 0:
                failed.append(source)
                print(output, end="", flush=True)
    print(f"check-includes: {len(sources)} sources, {len(failed)} failed")
    for source in failed:
        print(f"  {source}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
