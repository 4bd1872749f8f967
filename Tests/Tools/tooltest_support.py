"""What the tool tests share: the fixtures' reference pack reader loaded from its path,
checks that are counted instead of stopping at the first, the tool run with its output
captured, and a folder read back as a tree of files.

A test in a folder below this one starts with

    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    import tooltest_support as support

so that neither this module nor the reference reader leaves a bytecode cache in the
source tree.
"""
import os
import runpy
import subprocess
import sys
import types

failures = []


def load_reference(path):
    """The reference pack reader of the test fixtures, as a module."""
    return types.SimpleNamespace(**runpy.run_path(path, run_name="PakReference"))


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def run_tool(tool, arguments):
    """The tool's exit status, output and error output."""
    done = subprocess.run([tool] + list(arguments), capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def read_tree(root):
    """The files under root by their path relative to it, with "/" separators, and
    their contents."""
    tree = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as source:
                tree[os.path.relpath(path, root).replace(os.sep, "/")] = source.read()
    return tree


def finish(passed):
    """Exits with status 1 when a check failed, else prints the passed message."""
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print(passed)
