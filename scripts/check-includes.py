#!/usr/bin/env python3
"""Compiles sources on their own, to their syntax only.

The sources are compiled in batches (groups of sources joined into one), where a source
that uses a header without including it still compiles because an earlier source of its
batch brought the header in: only compiled alone does it fail. This takes the
compile_commands.json of a tree configured source by source (configured only: nothing
else needs to be built), compiles the test program's precompiled header once, then runs
each source's own command with -fsyntax-only, in parallel, warnings as errors. It prints
every failure and the processor time spent, and exits with 1 if there was a failure.

    scripts/check-includes.py [-j JOBS] BUILD_DIR [FOLDER...]

checks every source under the folders of the tree (Tests by default). The precompiled
header stays, as in every build of the test program: what it brings (the test framework
and a few standard headers) reaches every source in any build, so leaving it out would
only make each source parse the framework again.

    scripts/check-includes.py [-j JOBS] --debug-code BUILD_DIR FOLDER...

checks the library code that only a build with assertions and the sanitizers compiles:
the player's build (Release, NDEBUG, without sanitizers) already compiles every library
source on its own, but neither their assert expressions nor their branches on the
sanitizers' macros, which the other builds compile only in batches. Configure the tree
with the sanitizer tree's flags (Debug, QUARRION_SANITIZE=ON): each source under the
folders whose own text asserts or tests a sanitizer's macro is checked, and each header
there that does so is checked alone (with a source of its folder's command), which
covers the sources including it: a header that compiles alone brings what its own
assertions use into every source that includes it.

    scripts/check-includes.py [-j JOBS] --failed-batches LOG BUILD_DIR

tells a clash of batched sources from a plain compile error after a batched build of the
tree failed with the log LOG (ninja's output): it checks each source of every batch
that failed, alone, with its batch's command (warnings allowed, as in the build). It
exits with 0 only if every failed step was a batch whose sources all compile alone,
that is, if building without batches would get past them.
"""
import argparse
import json
import os
import re
import resource
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# What a build with assertions and the sanitizers compiles and the player's build does not.
DEBUG_CODE = re.compile(rb"\bassert\b|\bNDEBUG\b|__SANITIZE_\w+__|__has_feature|_sanitizer\b")
SOURCE_SUFFIXES = (".cpp", ".cc", ".c")
HEADER_SUFFIXES = (".h", ".hpp")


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


def object_of(entry):
    """The object file the entry's command writes, relative to its directory."""
    args = arguments_of(entry)
    return args[args.index("-o") + 1] if "-o" in args else None


def syntax_command(entry, source=None, header=False, warnings_as_errors=True):
    """The entry's compile command, checking the syntax only; of another source (or
    header) given, with the entry's flags."""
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
        if source is not None and os.path.realpath(os.path.join(entry["directory"], arg)) == \
                os.path.realpath(os.path.join(entry["directory"], entry["file"])):
            continue
        out.append(arg)
    if source is not None:
        out += (["-x", "c++-header"] if header else []) + [source]
    return out + ["-fsyntax-only"] + (["-Werror"] if warnings_as_errors else [])


def run(command, directory):
    result = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def compile_precompiled_headers(entries, commands):
    """Compiles the precompiled headers the commands use, each once."""
    for header in entries:
        source = os.path.realpath(os.path.join(header["directory"], header["file"]))
        if not (source.endswith("cmake_pch.hxx.cxx") or source.endswith("cmake_pch.hxx.cpp")):
            continue
        if not any(os.path.dirname(source) in " ".join(command) for (_, command) in commands):
            continue
        command = arguments_of(header)
        if "-o" in command:
            os.makedirs(os.path.join(header["directory"],
                                     os.path.dirname(command[command.index("-o") + 1])), exist_ok=True)
        code, output = run(command, header["directory"])
        if code != 0:
            print(output, end="")
            sys.exit(f"check-includes: the precompiled header {header['file']} does not compile")


def check(checks, jobs):
    """Runs the (name, directory, command) checks in parallel; returns the names failed."""
    failed = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(lambda item: (item[0], *run(item[2], item[1])), checks)
        for name, code, output in results:
            if code != 0:
                failed.append(name)
                print(output, end="", flush=True)
    return failed


def report(checked, failed, what="sources"):
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(f"check-includes: {checked} {what}, {len(failed)} failed, "
          f"{usage.ru_utime + usage.ru_stime:.0f} s of processor time")
    for name in failed:
        print(f"  {name}")


def under(path, folders):
    return any(path.startswith(folder) for folder in folders)


def sources_alone(entries, folders, jobs):
    """Every source under the folders, with its own command."""
    sources = {}
    for entry in entries:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if source.endswith("cmake_pch.hxx.cxx") or source.endswith("cmake_pch.hxx.cpp"):
            continue
        if not under(source, folders):
            continue
        # A source compiled by several targets with the same command is checked once.
        sources.setdefault((entry["directory"], tuple(syntax_command(entry))), entry)
    compile_precompiled_headers(entries, sources)
    failed = check([(entry["file"], directory, list(command)) for (directory, command), entry in sources.items()],
                   jobs)
    report(len(sources), failed)
    return not failed


def holds_debug_code(path):
    with open(path, "rb") as f:
        return DEBUG_CODE.search(f.read()) is not None


def debug_code_alone(entries, folders, jobs):
    """The sources and headers under the folders that assert or test a sanitizer."""
    commands = {}
    for entry in entries:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if under(source, folders) and source.endswith(SOURCE_SUFFIXES):
            commands.setdefault(source, entry)
    checks = [(os.path.relpath(source), entry["directory"], syntax_command(entry))
              for source, entry in sorted(commands.items()) if holds_debug_code(source)]
    for folder in folders:
        for directory, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                header = os.path.join(directory, name)
                if not name.endswith(HEADER_SUFFIXES) or not holds_debug_code(header):
                    continue
                # The command of the nearest source: its own folder's, else a parent's.
                place = directory
                entry = None
                while entry is None and place.startswith(folder.rstrip(os.sep)):
                    entry = next((e for s, e in sorted(commands.items()) if os.path.dirname(s) == place), None)
                    place = os.path.dirname(place)
                if entry is None:
                    sys.exit(f"check-includes: no source of the tree compiles beside {header}")
                checks.append((os.path.relpath(header), entry["directory"],
                               syntax_command(entry, header, header=True)))
    failed = check(checks, jobs)
    report(len(checks), failed, "sources and headers")
    return not failed


def failed_batches(entries, log, jobs):
    """Whether every step the log says failed is a batch whose sources compile alone."""
    by_object = {}
    for entry in entries:
        output = object_of(entry)
        if output is not None:
            by_object[os.path.normpath(output)] = entry
    with open(log, encoding="utf-8", errors="replace") as f:
        failures = re.findall(r"^FAILED: (?:\[code=\d+\] )?(.*?)\s*$", f.read(), re.MULTILINE)
    if not failures:
        print("check-includes: the log names no failed step")
        return False
    checks = []
    for outputs in failures:
        entry = next((by_object[os.path.normpath(output)] for output in outputs.split()
                      if os.path.normpath(output) in by_object), None)
        if entry is None:
            print(f"check-includes: {outputs} failed, which is no compile")
            return False
        batch = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        with open(batch, encoding="utf-8", errors="replace") as f:
            members = re.findall(r'^#include "(.*)"\s*$', f.read(), re.MULTILINE)
        if "/Unity/unity_" not in batch or not members:
            print(f"check-includes: {entry['file']} failed, which is no batch: a compile error")
            return False
        checks += [(member, entry["directory"], syntax_command(entry, member, warnings_as_errors=False))
                   for member in members]
    failed = check(checks, jobs)
    report(len(checks), failed, "sources of the failed batches")
    if failed:
        print("check-includes: a source of a failed batch fails alone too: a compile error")
    return not failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--debug-code", action="store_true",
                      help="only the code that assertions and the sanitizers compile")
    mode.add_argument("--failed-batches", metavar="LOG",
                      help="tell a clash of the batches that failed in LOG from a compile error")
    parser.add_argument("build_dir")
    parser.add_argument("folders", nargs="*", default=["Tests"])
    options = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    folders = [os.path.join(root, folder.rstrip("/")) + os.sep for folder in options.folders]
    with open(os.path.join(options.build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)

    if options.failed_batches:
        passed = failed_batches(entries, options.failed_batches, options.jobs)
    elif options.debug_code:
        passed = debug_code_alone(entries, folders, options.jobs)
    else:
        passed = sources_alone(entries, folders, options.jobs)
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
