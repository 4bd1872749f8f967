#!/usr/bin/python3
"""A ZQBIN host on the standard library alone that plays a script to its first client.

    zqbin_script_host.py CLIENT_USER [STEP ...]

Listens on 127.0.0.1 on a port of the system's choice, printing the port on the first
line, and serves one client. A hello (system code 4) is answered with the session list
"Default" and the user block giving CLIENT_USER; then the steps are played in order:

    send:HEX                 sends the bytes as they are
    flood:HEX:COUNT          sends the bytes COUNT times over, in pieces of about 64 KB
    users:CODE:FIRST:COUNT   sends COUNT system frames of the code about the users
                             FIRST, FIRST + 1, ... (code 16 with scene 1 as payload;
                             other codes without payload)
    ping                     sends a ping (code 256) about CLIENT_USER
    answer                   sends the answer to the hello here: the steps before it
                             go out ahead of the answer (without it, the answer
                             comes first)

Every frame received is reported as "recv KIND USER TARGET"; "played" follows the last
step. The connection stays open until stdin is closed, which ends the host; a
client that goes away is reported as "closed" and the next one is served the same way.

Frames are little-endian: magic "QMN3", kind, u32 payload length, u32 user, u32 target,
payload.
"""
import select
import socket
import struct
import sys

from zqbin_frames import frame, take_frames


def play(connection, step, client_user):
    if step.startswith("send:"):
        connection.sendall(bytes.fromhex(step[len("send:"):]))
    elif step.startswith("flood:"):
        data, count = step[len("flood:"):].split(":")
        data = bytes.fromhex(data)
        count = int(count)
        per_piece = max(1, 65536 // len(data))
        while count > 0:
            pieces = min(count, per_piece)
            connection.sendall(data * pieces)
            count -= pieces
    elif step.startswith("users:"):
        code, first, count = (int(x) for x in step[len("users:"):].split(":"))
        payload = struct.pack("<I", 1) if code == 16 else b""
        connection.sendall(b"".join(frame(b"S", first + i, code, payload) for i in range(count)))
    elif step == "ping":
        connection.sendall(frame(b"S", client_user, 256))
    elif step == "answer":
        body = struct.pack("<II", 1, 8) + b"Default\0" + struct.pack("<I", 2) + b"U" + \
            struct.pack("<I", client_user)
        connection.sendall(frame(b"S", client_user, 4, body))
    else:
        raise SystemExit("unknown step: " + step)


def main():
    client_user = int(sys.argv[1])
    steps = sys.argv[2:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    connection = None
    pending = bytearray()
    while True:
        watched = [sys.stdin] + ([connection] if connection else [listener])
        ready, _, _ = select.select(watched, [], [], 0.1)
        if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
            break
        if listener in ready and connection is None:
            connection, _ = listener.accept()
            continue
        if connection is None or connection not in ready:
            continue
        try:
            chunk = connection.recv(65536)
        except OSError:
            chunk = b""
        if not chunk:
            print("closed", flush=True)
            connection.close()
            connection = None
            continue
        pending.extend(chunk)
        for kind, user, target, _ in take_frames(pending):
            print("recv %s %d %d" % (kind.decode(), user, target), flush=True)
            if kind == b"S" and target == 4:
                try:
                    for step in steps if "answer" in steps else ["answer"] + steps:
                        play(connection, step, client_user)
                    print("played", flush=True)
                except OSError:
                    # The client went away; what it sent is still reported.
                    print("closed", flush=True)
    if connection:
        connection.close()


if __name__ == "__main__":
    main()
