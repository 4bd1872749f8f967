#!/usr/bin/python3
"""Serves a folder over HTTP/1.0 for the download cache tests, on the standard library.

    file_server.py FOLDER LOG

Listens on 127.0.0.1 on a port of the system's choice and prints that port on its
first line of stdout. http.server's own handler answers (Content-Length and
Last-Modified on every file; 404 for a missing one); each request line and each POST
body is appended to LOG as one JSON line, so a test can count and read the requests.
Closing stdin ends the server.
"""
import base64
import functools
import http.server
import json
import os
import socketserver
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    def record(self, body):
        entry = {"method": self.command, "path": self.path,
                 "type": self.headers.get("Content-Type", ""),
                 "body": base64.b64encode(body).decode("ascii")}
        with self.server.lock:
            with open(self.server.log, "a") as out:
                out.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.record(b"")
        super().do_GET()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        reply = b"OK"
        self.send_response(200)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    folder, log = sys.argv[1], sys.argv[2]
    Server.log = log
    Server.lock = threading.Lock()
    server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=os.path.abspath(folder)))
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
