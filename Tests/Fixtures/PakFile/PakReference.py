"""An independent reader and writer of packs (.zqk/.zqe), with Python's standard
library only, to check the engine's reader and builder against.

  PakReference.py extract PACK OUTDIR ZQE_CONSTANT [--zqe] [--base N]
      checks the whole pack (header, directory CRC, every entry's CRC and size),
      writes each entry to OUTDIR/<name> and prints one line per record:
      <flags> <stored size> <uncompressed size> <name>
  PakReference.py write SRCDIR PACK ZQE_CONSTANT [--zqe]
      writes a version-5 scrambled pack of every file below SRCDIR, records in
      name order, .ogg files as stream entries, equal contents of the same kind
      stored once.
"""
import os
import struct
import sys
import zlib

HEADER = 25
STREAM_HEAD = 4096


def xor(data, key, phase):
    if not data:
        return data
    stream = (key[phase:] + key[:phase]) * (len(data) // 4 + 1)
    mixed = int.from_bytes(data, "little") ^ int.from_bytes(stream[: len(data)], "little")
    return mixed.to_bytes(len(data), "little")


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def extract(pack, outdir, zqe_constant, zqe, base):
    raw = open(pack, "rb").read()
    if len(raw) < base + HEADER:
        fail("short file")
    version = raw[base]
    label_length, = struct.unpack_from("<I", raw, base + 1)
    if label_length != 8:
        fail("label length")
    check, count, head = struct.unpack_from("<III", raw, base + 13)
    if head < HEADER or base + head > len(raw):
        fail("directory size")
    key = struct.pack("<I", check)
    directory = xor(raw[base + HEADER: base + head], key, 0)
    if version >= 2:
        expected = (zlib.crc32(directory) + (zqe_constant if zqe else 0)) & 0xFFFFFFFF
        if expected != check:
            fail("directory check")
    if version < 3:
        fail("UCL entries are not read here")
    data_start = base + head
    position = 0
    lines = []
    for _ in range(count):
        length, = struct.unpack_from("<I", directory, position)
        name = directory[position + 4: position + 4 + length].decode("latin-1")
        offset, size, usize, crc, flags = struct.unpack_from("<IIIIH", directory, position + 4 + length)
        position += 4 + length + 18
        stored = raw[data_start + offset: data_start + offset + size]
        if len(stored) != size:
            fail("data past the end: " + name)
        stream = flags & 2
        phase = 0 if version >= 4 else (offset + head - HEADER) % 4
        scrambled = min(size, STREAM_HEAD) if stream else size
        stored = xor(stored[:scrambled], key, phase) + stored[scrambled:]
        if zlib.crc32(stored) != crc:
            fail("entry CRC: " + name)
        content = stored if stream else zlib.decompress(stored)
        if len(content) != usize:
            fail("uncompressed size: " + name)
        parts = name.split("/")
        if name.startswith("/") or ".." in parts:
            fail("unsafe name: " + name)
        target = os.path.join(outdir, *parts)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(content)
        lines.append("%d %d %d %s" % (flags, size, usize, name))
    return lines


def write(srcdir, pack, zqe_constant, zqe):
    names = []
    for root, _, files in os.walk(srcdir):
        for file in files:
            path = os.path.join(root, file)
            names.append(os.path.relpath(path, srcdir).replace(os.sep, "/"))
    names.sort()
    data = bytearray()
    directory = bytearray()
    stored_at = {}
    records = []
    for name in names:
        content = open(os.path.join(srcdir, name), "rb").read()
        stream = name.endswith(".ogg")
        known = stored_at.get((content, stream))
        if known:
            offset, size, crc = known
            flags = 1 | (2 if stream else 0)
        else:
            stored = content if stream else zlib.compress(content, 9)
            offset, size, crc = len(data), len(stored), zlib.crc32(stored)
            flags = 2 if stream else 0
            stored_at[(content, stream)] = (offset, size, crc)
            records.append((offset, stored, stream))
            data += stored
        encoded = name.encode("latin-1")
        directory += struct.pack("<I", len(encoded)) + encoded
        directory += struct.pack("<IIIIH", offset, size, len(content), crc, flags)
    check = (zlib.crc32(bytes(directory)) + (zqe_constant if zqe else 0)) & 0xFFFFFFFF
    key = struct.pack("<I", check)
    for offset, stored, stream in records:
        scrambled = min(len(stored), STREAM_HEAD) if stream else len(stored)
        data[offset: offset + scrambled] = xor(bytes(stored[:scrambled]), key, 0)
    header = struct.pack("<BI8sIII", 5, 8, b"  python", check, len(names), HEADER + len(directory))
    with open(pack, "wb") as out:
        out.write(header + xor(bytes(directory), key, 0) + bytes(data))


def main(arguments):
    zqe = "--zqe" in arguments
    base = 0
    if "--base" in arguments:
        base = int(arguments[arguments.index("--base") + 1])
    if arguments[0] == "extract":
        print("\n".join(extract(arguments[1], arguments[2], int(arguments[3]), zqe, base)))
    elif arguments[0] == "write":
        write(arguments[1], arguments[2], int(arguments[3]), zqe)
    else:
        fail("unknown command")


if __name__ == "__main__":
    main(sys.argv[1:])
