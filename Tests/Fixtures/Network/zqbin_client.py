#!/usr/bin/python3
"""A ZQBIN client on the standard library alone: one buffer connection and its hello.

    zqbin_client.py PORT SOURCE_ADDRESS USER GAME_ID [STEP ...]

Connects from SOURCE_ADDRESS to 127.0.0.1:PORT and prints its own port on the first
line. Then it plays the steps in order (without steps: "hello"):

    hello             sends a hello (code 4) as USER for GAME_ID
    wait-id           waits until the host's answer to the hello (a code 4) has arrived,
                      then reports "answered SECONDS" (since the connection was made)
    send:HEX          sends the bytes as they are (frames the test wrote, whole or not)
    flood:HEX:COUNT[:PAUSE[:PIECE]]
                      sends the bytes COUNT times over, in pieces of about PIECE bytes
                      (64 KB unless given), with PAUSE seconds between pieces
    large:KIND:TARGET:SIZE:COUNT
                      sends COUNT frames of KIND to TARGET, as the user the host's answer
                      gave (USER before it), each with a payload of SIZE bytes: the
                      frame's number (u32), then filler (too large for a "send:" step)
    deaf              reads nothing from then on (the host's answers pile up)
    pause:SECONDS     waits
    close             closes the connection

It reports every frame it receives as "recv KIND USER TARGET HEX", "closed" when the
host ends the connection, "send-failed" when a send fails, and "done" once the steps
are played. Closing stdin ends the client.
"""
import select
import socket
import struct
import sys
import time

from zqbin_frames import frame, take_frames

HELLO = 4
# A step waiting for the host gives up after this long (the test has failed by then).
WAIT_SECONDS = 60.0


class Client:
    def __init__(self, connection):
        self.connection = connection
        self.open = True
        self.pending = bytearray()
        self.hello_answered = False
        self.answered_user = None
        self.deaf = False
        self.connected_at = time.monotonic()

    def report(self):
        """Reads what waits and reports each whole frame; False once the host has closed."""
        try:
            chunk = self.connection.recv(65536)
        except OSError:
            chunk = b""
        if not chunk:
            print("closed", flush=True)
            self.open = False
            return False
        self.pending.extend(chunk)
        lines = []
        for kind, frame_user, target, data in take_frames(self.pending):
            lines.append("recv %s %d %d %s" % (kind.decode(), frame_user, target, data.hex()))
            if kind == b"S" and target == HELLO:
                self.hello_answered = True
                self.answered_user = frame_user
        if lines:
            print("\n".join(lines), flush=True)
        return True

    def serve(self, seconds):
        """Reports what arrives for at most seconds; False when stdin was closed."""
        watched = [sys.stdin] + ([self.connection] if self.open and not self.deaf else [])
        ready, _, _ = select.select(watched, [], [], seconds)
        if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
            # What the host sent before the end is still reported.
            while self.open and not self.deaf and select.select([self.connection], [], [], 0.5)[0]:
                self.report()
            return False
        if self.open and self.connection in ready:
            self.report()
        return True

    def send(self, data):
        """False, once reported, when the host no longer takes what is sent."""
        try:
            self.connection.sendall(data)
            return True
        except OSError:
            print("send-failed", flush=True)
            return False

    def play(self, step, user, game):
        """One step; False when stdin was closed meanwhile."""
        if step == "hello":
            self.send(frame(b"S", user, HELLO, struct.pack("<I", game)))
        elif step == "wait-id":
            deadline = time.monotonic() + WAIT_SECONDS
            going = True
            while going and self.open and not self.hello_answered and time.monotonic() < deadline:
                going = self.serve(0.01)
            # An answer read together with the end of stdin (a test that finishes while
            # this client waits for the processor) is still reported.
            if self.hello_answered:
                print("answered %.3f" % (time.monotonic() - self.connected_at), flush=True)
            if not going:
                return False
        elif step.startswith("send:"):
            self.send(bytes.fromhex(step[len("send:"):]))
        elif step.startswith("flood:"):
            fields = step[len("flood:"):].split(":")
            data = bytes.fromhex(fields[0])
            count = int(fields[1])
            pause = float(fields[2]) if len(fields) > 2 else 0.0
            piece = int(fields[3]) if len(fields) > 3 else 65536
            per_piece = max(1, piece // len(data))
            while count > 0:
                pieces = min(count, per_piece)
                if not self.send(data * pieces):
                    break
                count -= pieces
                if pause:
                    time.sleep(pause)
        elif step.startswith("large:"):
            kind, target, size, count = step[len("large:"):].split(":")
            size, count = int(size), int(count)
            sender = user if self.answered_user is None else self.answered_user
            filler = b"\xa5" * max(0, size - 4)
            for number in range(count):
                payload = (struct.pack("<I", number) + filler)[:size]
                if not self.send(frame(kind.encode(), sender, int(target), payload)):
                    break
        elif step == "deaf":
            self.deaf = True
        elif step.startswith("pause:"):
            time.sleep(float(step[len("pause:"):]))
        elif step == "close":
            self.connection.close()
            self.open = False
        else:
            raise SystemExit("unknown step: " + step)
        return True


def main():
    port, source, user, game = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    steps = sys.argv[5:] or ["hello"]
    connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    connection.bind((source, 0))
    connection.connect(("127.0.0.1", port))
    print(connection.getsockname()[1], flush=True)
    client = Client(connection)
    for step in steps:
        if not client.play(step, user, game):
            return
    print("done", flush=True)
    while client.serve(0.1):
        pass
    if client.open:
        connection.close()


if __name__ == "__main__":
    main()
