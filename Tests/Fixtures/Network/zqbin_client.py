#!/usr/bin/python3
"""A ZQBIN client on the standard library alone: one buffer connection and its hello.

    zqbin_client.py PORT SOURCE_ADDRESS USER GAME_ID

Connects from SOURCE_ADDRESS to 127.0.0.1:PORT, prints its own port on the first
line, sends a hello (code 4) as USER for GAME_ID, then reports every frame it receives
as "recv KIND USER TARGET HEX", and "closed" when the host ends the connection.
Closing stdin ends the client.
"""
import select
import socket
import struct
import sys

HEADER = struct.Struct("<4scIII")


def main():
    port, source, user, game = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    connection.bind((source, 0))
    connection.connect(("127.0.0.1", port))
    print(connection.getsockname()[1], flush=True)
    connection.sendall(HEADER.pack(b"QMN3", b"S", 4, user, 4) + struct.pack("<I", game))
    open_ = True
    while True:
        watched = [sys.stdin] + ([connection] if open_ else [])
        ready, _, _ = select.select(watched, [], [], 0.1)
        if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
            # What the host sent before the end is still reported.
            while open_ and select.select([connection], [], [], 0.5)[0]:
                open_ = report(connection)
            break
        if open_ and connection in ready:
            open_ = report(connection)
    connection.close()


PENDING = bytearray()


def report(connection):
    """Reads what waits and reports each whole frame; False once the host has closed."""
    try:
        chunk = connection.recv(65536)
    except OSError:
        chunk = b""
    if not chunk:
        print("closed", flush=True)
        return False
    PENDING.extend(chunk)
    while len(PENDING) >= HEADER.size:
        _, kind, length, frame_user, target = HEADER.unpack_from(PENDING)
        if len(PENDING) < HEADER.size + length:
            break
        print("recv %s %d %d %s" % (kind.decode(), frame_user, target, bytes(PENDING[:HEADER.size + length]).hex()),
              flush=True)
        del PENDING[:HEADER.size + length]
    return True


if __name__ == "__main__":
    main()
