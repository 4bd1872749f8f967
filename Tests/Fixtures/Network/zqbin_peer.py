#!/usr/bin/python3
"""A ZQBIN host on the standard library alone, written from the protocol's tables.

    zqbin_peer.py HOST_USER [ANSWER_DELAY_SECONDS [ADDRESS [PORT [LATE_ADDRESS]]]]

Listens on the address (127.0.0.1 unless given; "0.0.0.0" for every one) and port (one
of the system's choice unless given), printing the port on the first line, and
serves clients as a host does: a hello gets the next user id (from 2) with the session
list "Default" and the user block; a ping gets its answer (after the delay, when
given; with a late address, only a ping on a connection accepted at that local address
waits, the others are answered at once); a 64 keeps the sender's diffusion list, a 16
its scene. Frames of users are relayed: an 'M' whole to the target's connection, a 'B'
to the users of its scene with the target field set to each one's id, an 'N' whole to
the stream connection of each user of the sender's diffusion list (its buffer
connection while it has none).
Every frame received is checked against the layouts and reported on stdout as
"recv KIND USER TARGET VERDICT HEX". Closing stdin ends the peer.

Frames are little-endian: magic "QMN3", kind, u32 payload length, u32 user, u32
target, payload. An AI record: u16 size of the rest, u8 type (17 user event, 34 scene
event), u32 target, ... A voice payload: u32 data length, u32 format, data.
"""
import select
import socket
import struct
import sys
import threading
import time

from zqbin_frames import HEADER, frame, take_frames

USER_EVENT = 17
SCENE_EVENT = 34


def check(kind, user, target, payload):
    """The verdict on one frame: "ok", or what is wrong."""
    if kind in (b"M", b"B", b"C"):
        if len(payload) < 7:
            return "short-record"
        size, record_type, record_target = struct.unpack_from("<HBI", payload)
        if size + 2 != len(payload):
            return "record-size"
        wanted = USER_EVENT if kind == b"M" else SCENE_EVENT
        if record_type != wanted:
            return "record-type"
        if kind != b"C" and record_target != target:
            return "record-target"
        return "ok"
    if kind == b"N":
        if len(payload) < 8:
            return "short-voice"
        length, _ = struct.unpack_from("<II", payload)
        return "ok" if length + 8 == len(payload) else "voice-length"
    if kind == b"S":
        if target == 4:
            return "ok" if len(payload) == 4 else "hello-length"
        if target == 16:
            return "ok" if len(payload) == 4 else "scene-length"
        if target == 64:
            if len(payload) < 8:
                return "short-list"
            _, count = struct.unpack_from("<II", payload)
            return "ok" if len(payload) == 8 + 4 * count else "list-length"
        return "ok" if target in (1, 2, 32, 256, 512) else "unknown-code"
    return "unknown-kind"


class Host:
    def __init__(self, host_user, delay, late_address):
        self.host_user = host_user
        self.delay = delay
        self.late_address = late_address
        self.lock = threading.Lock()
        self.next_user = 1
        self.buffers = {}  # user -> socket
        self.streams = {}  # user -> socket
        self.scenes = {}  # user -> scene
        self.lists = {}  # user -> diffusion list
        self.out = sys.stdout

    def report(self, text):
        with self.lock:
            self.out.write(text + "\n")
            self.out.flush()

    def send(self, connection, data):
        try:
            connection.sendall(data)
        except OSError:
            pass

    def handle(self, connection, data, known):
        """One frame; known is the user bound to the connection (None before a hello)."""
        magic, kind, length, user, target = HEADER.unpack_from(data)
        payload = data[HEADER.size:]
        self.report("recv %s %d %d %s %s" % (kind.decode(), user, target, check(kind, user, target, payload),
                                             data.hex()))
        if kind == b"S" and target == 4:
            with self.lock:
                self.next_user += 1
                given = user or self.next_user
                self.buffers[given] = connection
                count = len(self.buffers) + 1
            body = struct.pack("<II", 1, 8) + b"Default\0" + struct.pack("<I", count) + b"U" + struct.pack("<I", given)
            self.send(connection, frame(b"S", given, 4, body))
            return given
        if kind == b"S" and target == 256:
            answer = frame(b"S", user, 512)
            if self.delay and self.late_address in (None, connection.getsockname()[0]):
                # Answered late by a timer: the connection's later frames are still read.
                timer = threading.Timer(self.delay, self.send, (connection, answer))
                timer.daemon = True
                timer.start()
            else:
                self.send(connection, answer)
        elif kind == b"S" and target == 16 and len(payload) == 4:
            with self.lock:
                self.scenes[user] = struct.unpack("<I", payload)[0]
        elif kind == b"S" and target == 64 and check(kind, user, target, payload) == "ok":
            count = struct.unpack_from("<I", payload, 4)[0]
            with self.lock:
                self.lists[user] = list(struct.unpack_from("<%dI" % count, payload, 8))
        elif kind == b"M":
            with self.lock:
                to = self.buffers.get(target)
            if to is not None:
                self.send(to, data)
        elif kind == b"B":
            with self.lock:
                targets = [(u, c) for u, c in self.buffers.items() if u != user and self.scenes.get(u) == target]
            for other, to in targets:
                self.send(to, data[:13] + struct.pack("<I", other) + payload)
        elif kind == b"N":
            with self.lock:
                # A connection that sent no hello and carries voice is its user's stream.
                if known is None:
                    self.streams.setdefault(user, connection)
                targets = [self.streams.get(u) or self.buffers.get(u) for u in self.lists.get(user, [])]
            for to in targets:
                if to is not None:
                    self.send(to, data)
        return known

    def serve(self, connection):
        pending = bytearray()
        known = None
        while True:
            try:
                chunk = connection.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            pending.extend(chunk)
            for _, _, _, data in take_frames(pending):
                known = self.handle(connection, data, known)
        connection.close()


def main():
    host_user = int(sys.argv[1])
    delay = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
    address = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    late_address = sys.argv[5] if len(sys.argv) > 5 else None
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(8)
    host = Host(host_user, delay, late_address)
    print(listener.getsockname()[1], flush=True)
    servers = []
    while True:
        ready, _, _ = select.select([listener, sys.stdin], [], [], 0.1)
        if sys.stdin in ready:
            if not sys.stdin.buffer.read1(4096):
                break
        if listener in ready:
            connection, _ = listener.accept()
            server = threading.Thread(target=host.serve, args=(connection,), daemon=True)
            server.start()
            servers.append(server)
    # Connections the clients closed are served to their end (their last frames
    # reported); one held by a late answer is left after a few seconds.
    deadline = time.monotonic() + 5.0
    for server in servers:
        server.join(max(0.0, deadline - time.monotonic()))


if __name__ == "__main__":
    main()
