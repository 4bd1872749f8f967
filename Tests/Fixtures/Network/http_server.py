#!/usr/bin/python3
"""A scripted HTTP/1.0 server for the network tests, on the standard library only.

    http_server.py RECORD_DIR SCRIPT.json
    http_server.py --freeze

Listens on 127.0.0.1 on a port of the system's choice and prints that port on its
first line of stdout. Each connection's raw request (header and the body its
Content-Length announces) is written to RECORD_DIR/request-N.bin, N counting from 0,
then the script's reply N (the last one again once the list runs out) is played.
request-N.bin appears at once (written aside, then renamed), and only once the server
has read the request: all of it, or what came before the client went (see "early").
A reply is a list of steps:
    ["send", "<hex bytes>"]   write the bytes
    ["pause", seconds]        wait
    ["close"]                 close the connection (the default end of a reply)
    ["hold"]                  keep the connection open until the client closes it
    ["wait", "<name>"]        wait (at most a minute) until RECORD_DIR/<name> exists
    ["repeat", "<hex bytes>", count]
                              write the bytes count times, or until the client goes
                              when count is -1
    ["drip", "<hex bytes>", seconds]
                              write the bytes one at a time, seconds apart; the
                              count written before the end or the client's going
                              is recorded as RECORD_DIR/dripped-N.txt
    ["throttle", bytes_per_second]
                              as the first step: read the request at that rate, with
                              a small receive buffer, as a slow uplink delivers it
    ["early"]                 as the first step: play the reply once the request's
                              header is in, before its body is read; what came with
                              the header is recorded as RECORD_DIR/early-N.bin, and
                              request-N.bin only by a "drain"
    ["drain"]                 read the rest of the request's body (the length its
                              Content-Length announces) and record the whole request
    ["shutdown"]              shut down the sending side of the connection (the
                              client reads its end), and go on reading
    ["trickle", bytes, seconds, count]
                              read that many bytes of the request's body count times,
                              seconds apart (the first read after the first pause);
                              a server with such a step listens with a small receive
                              buffer, so that each read opens its window at once and
                              the client sees its bytes acknowledged; the count of the
                              request's bytes read by then is recorded as
                              RECORD_DIR/trickled-N.txt
The first line of stdout is the port; nothing else is written there.

--freeze opens a listener whose accept queue is full and never accepts, so that a
connect to it hangs, and holds it until stdin closes.
"""
import json
import os
import socket
import socketserver
import sys
import threading
import time

HEADER_ENDS = (b"\r\n\r\n", b"\n\r\n", b"\n\n")


def header_end(data):
    ends = [data.find(mark) + len(mark) for mark in HEADER_ENDS if data.find(mark) >= 0]
    return min(ends) if ends else -1


def content_length(header):
    for line in header.split(b"\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                return int(value.strip())
            except ValueError:
                return 0
    return 0


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        with server.lock:
            index = server.count
            server.count += 1
        replies = server.replies
        steps = replies[min(index, len(replies) - 1)] if replies else [["close"]]
        rate = 0
        if steps and steps[0][0] == "throttle":
            rate = steps[0][1]
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        started = time.monotonic()
        data = bytearray()

        def receive():
            chunk = self.request.recv(16384 if rate else 65536)
            data.extend(chunk)
            if rate:
                ahead = started + len(data) / rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
            return chunk

        early = bool(steps) and steps[0][0] == "early"
        end = -1
        while end < 0:
            if not receive():
                break
            end = header_end(data)
        wanted = end + content_length(bytes(data[:end])) if end >= 0 else 0

        def drain():
            while len(data) < wanted:
                if not receive():
                    break

        # A test waits for request-N.bin and reads the whole request from it: what an
        # early reply has read so far goes under its own name.
        def record(name="request", content=None, suffix="bin"):
            path = os.path.join(server.record_dir, "%s-%d.%s" % (name, index, suffix))
            with open(path + ".tmp", "wb") as out:
                out.write(bytes(data) if content is None else content)
            os.rename(path + ".tmp", path)

        def record_count(name, count):
            record(name, str(count).encode(), "txt")

        if not early:
            drain()
        record("early" if early else "request")
        for step in steps:
            kind = step[0]
            try:
                if kind == "drain":
                    drain()
                    record()
                elif kind == "shutdown":
                    self.request.shutdown(socket.SHUT_WR)
                elif kind == "trickle":
                    for _ in range(step[3]):
                        time.sleep(step[2])
                        got = 0
                        while got < step[1]:
                            chunk = self.request.recv(step[1] - got)
                            if not chunk:
                                break
                            data.extend(chunk)
                            got += len(chunk)
                    record_count("trickled", len(data))
                elif kind == "send":
                    self.request.sendall(bytes.fromhex(step[1]))
                elif kind == "repeat":
                    piece = bytes.fromhex(step[1])
                    count = step[2]
                    while count != 0:
                        self.request.sendall(piece)
                        count = count - 1 if count > 0 else -1
                elif kind == "drip":
                    dripped = 0
                    try:
                        for byte in bytes.fromhex(step[1]):
                            self.request.sendall(bytes([byte]))
                            dripped += 1
                            time.sleep(step[2])
                    finally:
                        record_count("dripped", dripped)
                elif kind == "pause":
                    time.sleep(step[1])
                elif kind == "wait":
                    mark = os.path.join(server.record_dir, step[1])
                    deadline = time.time() + 60
                    while not os.path.exists(mark) and time.time() < deadline:
                        time.sleep(0.005)
                elif kind == "hold":
                    while self.request.recv(65536):
                        pass
                    return
                elif kind == "close":
                    break
            except OSError:
                return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    # The receive buffer of the listener (0: the system's), which its connections take.
    receive_buffer = 0

    def server_bind(self):
        if self.receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.receive_buffer)
        super().server_bind()


def freeze():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = []
    # Connections of our own fill the accept queue; later connects find no room.
    for _ in range(4):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        fillers.append(filler)
    time.sleep(0.2)
    print(port, flush=True)
    sys.stdin.read()


def main():
    if sys.argv[1:] == ["--freeze"]:
        freeze()
        return
    record_dir, script = sys.argv[1], sys.argv[2]
    with open(script) as source:
        replies = json.load(source)
    if any(step[0] == "trickle" for reply in replies for step in reply):
        Server.receive_buffer = 2048
    server = Server(("127.0.0.1", 0), Handler)
    server.record_dir = record_dir
    server.replies = replies
    server.count = 0
    server.lock = threading.Lock()
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # The test ends the server by closing its stdin.
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
