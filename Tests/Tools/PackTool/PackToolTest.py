"""Drives PackTool end to end: builds packs from a folder in each mode, lists and
extracts them, checks the zqk packs with the independent reference reader, and makes
sure extraction keeps hostile names inside the target folder.

    PackToolTest.py PACKTOOL PAKREFERENCE
"""
import os
import random
import struct
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import tooltest_support as support
from tooltest_support import check, read_tree

TOOL = sys.argv[1]
reference = support.load_reference(sys.argv[2])


def run(*arguments):
    return support.run_tool(TOOL, arguments)


def write_tree(root, tree):
    for name, content in tree.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)


def hostile_pack(path, files):
    """A version-5 pack whose names are chosen freely, ../ and all."""
    data = bytearray()
    directory = bytearray()
    for name, content in files:
        stored = zlib.compress(content, 9)
        encoded = name.encode("latin-1")
        directory += struct.pack("<I", len(encoded)) + encoded
        directory += struct.pack("<IIIIH", len(data), len(stored), len(content), zlib.crc32(stored), 0)
        data += stored
    check_field = zlib.crc32(bytes(directory))
    key = struct.pack("<I", check_field)
    header = struct.pack("<BI8sIII", 5, 8, b"     1.0", check_field, len(files), 25 + len(directory))
    with open(path, "wb") as out:
        out.write(header + reference.xor(bytes(directory), key, 0) + reference.xor(bytes(data), key, 0))


rng = random.Random(11)
source_tree = {
    "Games/Demo.gam": b"game file " * 300,
    "Scenes/Level 1/main.scn": bytes(rng.randrange(256) for _ in range(20000)),
    "Scenes/Level 1/copy.scn": b"game file " * 300,
    "Movies/intro.ogg": bytes(rng.randrange(256) for _ in range(9000)),
    "Movies/empty.ogg": b"",
    "empty.txt": b"",
    "readme.txt": b"A pack made by PackTool.\n",
}

with tempfile.TemporaryDirectory() as work:
    source = os.path.join(work, "Demo")
    write_tree(source, source_tree)
    modes = [([], "Demo-2.0.zqk"), (["--zqe"], "Demo-2.0.zqe"), (["--plain"], "Demo-2.0.zqk"),
             (["--plain", "--zqe"], "Demo-2.0.zqe")]
    for index, (flags, pack_name) in enumerate(modes):
        output = os.path.join(work, "out%d" % index)
        os.makedirs(output)
        code, out, err = run("build", source, "--output", output, "--label", "  2.0", "--stream", "ogg", *flags)
        check(code == 0, "build %s: %s" % (flags, err))
        pack = os.path.join(output, pack_name)
        check(os.path.isfile(pack), "pack %s written" % pack_name)

        code, out, err = run("list", pack)
        lines = out.strip().split("\n")
        check(code == 0 and len(lines) == len(source_tree) + 1, "list %s: %s" % (flags, err))
        entries = {}
        for line in lines[:-1]:
            flags_text, stored, size, crc, name = line.split(None, 4)
            entries[name] = (flags_text, int(size))
        check(set(entries) == set(source_tree), "list names every file (%s)" % flags)
        check(all(entries[name][1] == len(content) for name, content in source_tree.items() if name in entries),
              "list gives every file's size (%s)" % flags)
        check(sorted(name for name, entry in entries.items() if "D" in entry[0])
              in (["Games/Demo.gam"], ["Scenes/Level 1/copy.scn"]), "one of the two equal files is merged")
        check(all(("S" in entries[name][0]) == name.endswith(".ogg") for name in entries),
              "the .ogg files and only they are stream entries (%s)" % flags)
        check(lines[-1].startswith("version 5, %d entries" % len(source_tree)), "summary line: " + lines[-1])

        extracted = os.path.join(work, "extracted%d" % index)
        code, out, err = run("extract", pack, extracted)
        check(code == 0, "extract %s: %s" % (flags, err))
        check(read_tree(extracted) == source_tree, "extracted tree equals the source (%s)" % flags)

        if "--zqe" not in flags:
            checked = os.path.join(work, "reference%d" % index)
            try:
                reference.extract(pack, checked, 0, False, 0)
                check(read_tree(checked) == source_tree, "reference reader reads the tool's pack (%s)" % flags)
            except SystemExit:
                check(False, "reference reader refused the tool's pack (%s)" % flags)

    # A pack from elsewhere with names that try to leave the target folder.
    hostile = os.path.join(work, "hostile.zqk")
    hostile_pack(hostile, [("../evil.txt", b"outside"), ("/tmp/absolute.txt", b"absolute"),
                           ("a/../../b.txt", b"climb"), ("ok/fine.txt", b"inside")])
    target = os.path.join(work, "target", "inner")
    code, out, err = run("extract", hostile, target)
    check(code == 1, "extracting hostile names fails")
    check(read_tree(os.path.join(work, "target")) == {"inner/ok/fine.txt": b"inside"},
          "only the safe name is written")
    check(not os.path.exists(os.path.join(work, "target", "evil.txt")), "nothing written outside")
    check(not os.path.exists(os.path.join(work, "b.txt")), "nothing written two levels up")

    # Bad input and bad command lines.
    damaged = os.path.join(work, "damaged.zqk")
    with open(damaged, "wb") as out:
        out.write(b"\x05\x07\x00\x00\x00" + b"\x00" * 40)
    check(run("list", damaged)[0] == 1, "a damaged pack is refused")
    check(run("build", os.path.join(work, "missing"))[0] == 1, "a missing folder is refused")
    check(run("list")[0] == 2, "list without a pack is a usage error")
    check(run("frobnicate", "x")[0] == 2, "an unknown command is a usage error")
    check(run("build", source, "--unknown")[0] == 2, "an unknown option is a usage error")

support.finish("PackTool: all checks passed")
