#!/usr/bin/env python3
"""Writes Tests/UnityGroups.cmake: the test sources in groups that compile together.

A clean build of the test program spends most of its time parsing the same framework
and engine headers once per source. Compiled in groups it is several times faster, but
two sources of one group must not both define a private helper of the same name (or
bring a namespace into scope that makes another's call ambiguous). This script forms
the groups in source order with syntax-only compiles, moving the source named by a
group's first error on to the next group, so the groups it writes are known to build;
sources it has not seen (new tests) are compiled on their own until it runs again.

Usage: scripts/test-unity-groups.py BUILD_DIR
BUILD_DIR is a configured build folder of the tests (its compile_commands.json gives
the compiler and flags of a test source).
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

GROUP_SIZE = 24
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(ROOT, "Tests")


def test_command(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    for entry in entries:
        if "QuarrionTests.dir" in entry["command"] or "QuarrionTests.dir" in entry.get("output", ""):
            args = shlex.split(entry["command"])
            kept = []
            skip = False
            for i, arg in enumerate(args):
                if skip:
                    skip = False
                    continue
                if arg in ("-o", "-c"):
                    skip = True
                    continue
                if arg.endswith("ccache"):
                    continue
                kept.append(arg)
            return kept, entry["directory"]
    sys.exit("no test source in %s/compile_commands.json: configure the tests first" % build_dir)


def first_failing(command, directory, sources):
    """Compiles the sources as one batch; answers None when it builds, else the index
    of the source in which the first error arose (the later of a clashing pair)."""
    with tempfile.NamedTemporaryFile("w", suffix=".cxx", delete=False) as f:
        for source in sources:
            f.write('#include "%s"\n' % source)
        name = f.name
    try:
        result = subprocess.run(command + ["-fsyntax-only", "-w", "-fmax-errors=1", name], cwd=directory,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode == 0:
            return None
        # The batch's own line that included the failing source is named on the
        # first "included from" line, or on the error itself.
        marker = re.compile(re.escape(name) + r":(\d+)")
        for line in result.stderr.splitlines():
            found = marker.search(line)
            if found:
                return min(int(found.group(1)) - 1, len(sources) - 1)
        return len(sources) - 1
    finally:
        os.unlink(name)


def form_groups(command, directory, sources):
    """Takes the sources in order, a group at a time; a source that breaks its group
    waits for the next one, and one that fails alone is left out."""
    groups = []
    pending = list(sources)
    while pending:
        group, pending = pending[:GROUP_SIZE], pending[GROUP_SIZE:]
        deferred = []
        while group:
            failing = first_failing(command, directory, group)
            if failing is None:
                break
            if len(group) > 1:
                deferred.append(group.pop(failing))
            else:
                print("does not compile on its own; left out:", group[0], file=sys.stderr)
                group = []
        if group:
            groups.append(group)
        pending = deferred + pending
    return groups


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    command, directory = test_command(sys.argv[1])
    sources = sorted(os.path.join(dp, f) for dp, _, fs in os.walk(TESTS) for f in fs if f.endswith(".cpp"))
    # Neighbouring sources share headers: the sorted list is cut into runs of two
    # groups' worth, each grouped apart and all of them in parallel.
    runs = [sources[i:i + 2 * GROUP_SIZE] for i in range(0, len(sources), 2 * GROUP_SIZE)]
    # A deferred source that never fits its run's groups ends in a group of one.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        results = list(pool.map(lambda run: form_groups(command, directory, run), runs))
    groups = [g for result in results for g in result if len(g) > 1]
    # A source left alone clashed with a neighbour of its run, seldom with the others
    # left alone: they are grouped once more among themselves.
    alone = [g[0] for result in results for g in result if len(g) == 1]
    groups += [g for g in form_groups(command, directory, alone) if len(g) > 1]
    lines = ["# Generated by scripts/test-unity-groups.py: the test sources that compile",
             "# together in a batched build. Sources not listed compile on their own.", ""]
    for index, group in enumerate(groups):
        files = "".join("\n  " + os.path.relpath(s, TESTS) for s in group)
        lines.append("set_source_files_properties(%s\n  PROPERTIES UNITY_GROUP t%d)" % (files, index))
    with open(os.path.join(TESTS, "UnityGroups.cmake"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("%d groups, %d sources grouped, %d alone" %
          (len(groups), sum(len(g) for g in groups), len(sources) - sum(len(g) for g in groups)))


if __name__ == "__main__":
    main()
