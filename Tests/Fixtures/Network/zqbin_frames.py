#!/usr/bin/python3
"""Golden ZQBIN frames, written from the protocol's tables with struct alone; the other
ZQBIN fixtures pack and split frames with this module too.

    zqbin_frames.py GAME_ID

Prints one line per frame: its name and its bytes in hex. Frames are little-endian:
magic "QMN3", kind, u32 payload length, u32 user, u32 target, payload.
"""
import struct
import sys

MAGIC = b"QMN3"
HEADER = struct.Struct("<4scIII")


def frame(kind, user, target, payload=b""):
    return HEADER.pack(MAGIC, kind, len(payload), user, target) + payload


def take_frames(pending):
    """Removes the whole frames at the front of pending (a bytearray), each from the next
    magic on, and returns them as (kind, user, target, the frame's bytes). The frames are
    read from an offset and their bytes dropped once: a flood costs in proportion to its
    size."""
    frames = []
    at = 0
    while True:
        start = pending.find(MAGIC, at)
        if start < 0 or len(pending) - start < HEADER.size:
            break
        _, kind, length, user, target = HEADER.unpack_from(pending, start)
        end = start + HEADER.size + length
        if len(pending) < end:
            break
        frames.append((kind, user, target, bytes(pending[start:end])))
        at = end
    del pending[:at]
    return frames


def system(user, code, payload=b""):
    return frame(b"S", user, code, payload)


def user_event(target, model, handler):
    # u16 size of the rest, type 17, u32 target, u32 name length with NUL, name,
    # argument count, one string argument (tag 9, u32 length with NUL, text).
    name = model.encode() + b"\0"
    text = handler.encode() + b"\0"
    body = bytes([17]) + struct.pack("<II", target, len(name)) + name + bytes([1])
    body += bytes([9]) + struct.pack("<I", len(text)) + text
    return struct.pack("<H", len(body)) + body


def scene_event(scene, model, handler):
    record = bytearray(user_event(scene, model, handler))
    record[2] = 34
    return bytes(record)


def main():
    game = int(sys.argv[1])
    session = b"Lobby\0"
    frames = {
        "hello": system(7, 4, struct.pack("<I", game)),
        "host_hello": system(12, 4, struct.pack("<II", 1, 8) + b"Default\0" + struct.pack("<I", 3) + b"U" +
                             struct.pack("<I", 12)),
        "join": system(7, 1, struct.pack("<II", game, len(session)) + session) +
                system(7, 4, struct.pack("<I", game)),
        "leave": system(7, 2) + system(7, 4, struct.pack("<I", game)),
        "scene": system(7, 16, struct.pack("<I", 0)),
        "left_scene": system(7, 32),
        "diffusion": system(7, 64, struct.pack("<IIIII", 0, 3, 11, 12, 13)),
        "ping": system(7, 256),
        "pong": system(7, 512),
        "user_event": frame(b"M", 7, 9, user_event(9, "Hud", "onHit")),
        "scene_event": frame(b"B", 7, 5, scene_event(5, "Hud", "onHit")),
        "voice": frame(b"N", 7, 0, struct.pack("<II", 4, (1 << 16) | 8000) + b"\x01\x02\x03\x04"),
    }
    for name, data in frames.items():
        print(name, data.hex())


if __name__ == "__main__":
    main()
