#!/usr/bin/python3
"""A ZQBIN host on the standard library alone that keeps closing a client's voice connection.

    zqbin_voice_closing_host.py CLIENT_USER CLOSES

Listens on 127.0.0.1 on a port of the system's choice, printing the port on the first
line. A hello (system code 4) is answered with the session list "Default" and the user
block giving CLIENT_USER; a ping (256) gets its answer (512). A connection whose first
frame is voice ('N') is a voice connection: the first CLOSES of them are closed at that
frame, each reported as "voice-closed ACCEPTED CLOSED"; the later ones are kept,
reported as "voice-kept ACCEPTED" at their first frame; at its end the host reports the
voice frames they brought as "voice-frames COUNT".
Times are seconds of the monotonic clock (the same clock as the client's steady clock).
Closing stdin ends the host.

Frames are little-endian: magic "QMN3", kind, u32 payload length, u32 user, u32 target,
payload.
"""
import select
import socket
import struct
import sys
import time

from zqbin_frames import frame, take_frames


def answer_hello(client_user):
    body = struct.pack("<II", 1, 8) + b"Default\0" + struct.pack("<I", 2) + b"U" + struct.pack("<I", client_user)
    return frame(b"S", client_user, 4, body)


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.accepted = time.monotonic()
        self.pending = bytearray()
        self.kind = None  # "voice" or "buffer" once its first frame arrived


def main():
    client_user = int(sys.argv[1])
    closes = int(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    connections = {}
    closed = 0
    kept_frames = 0
    while True:
        ready, _, _ = select.select([sys.stdin, listener] + list(connections), [], [], 0.1)
        # What the connections brought is read before stdin's end is looked at: the
        # client's last frames arrived before the test ended the host.
        if listener in ready:
            sock, _ = listener.accept()
            connections[sock] = Connection(sock)
        for sock in [s for s in ready if s in connections]:
            connection = connections[sock]
            try:
                chunk = sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                del connections[sock]
                sock.close()
                continue
            connection.pending.extend(chunk)
            for kind, user, target, _ in take_frames(connection.pending):
                if connection.kind is None:
                    connection.kind = "voice" if kind == b"N" else "buffer"
                    if connection.kind == "voice" and closed < closes:
                        closed += 1
                        print("voice-closed %.6f %.6f" % (connection.accepted, time.monotonic()), flush=True)
                        del connections[sock]
                        sock.close()
                        break
                    if connection.kind == "voice":
                        print("voice-kept %.6f" % connection.accepted, flush=True)
                try:
                    if kind == b"N":
                        kept_frames += 1
                    elif kind == b"S" and target == 4:
                        sock.sendall(answer_hello(client_user))
                    elif kind == b"S" and target == 256:
                        sock.sendall(frame(b"S", user, 512))
                except OSError:
                    pass
        if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
            break
    for sock in connections:
        sock.close()
    print("voice-frames %d" % kept_frames, flush=True)


if __name__ == "__main__":
    main()
