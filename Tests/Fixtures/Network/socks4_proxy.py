#!/usr/bin/python3
"""A SOCKS 4 proxy for the network tests, on the standard library only.

    socks4_proxy.py RECORD_DIR MODE TARGET_PORT

Listens on 127.0.0.1 on a port of the system's choice and prints it on the first line
of stdout. Each request is checked (version 4, command CONNECT, a user identifier
ended by NUL, and for the 4A form, whose address is 0.0.0.x with x not 0, a host name
ended by NUL) and its raw bytes written to RECORD_DIR/socks-N.bin. MODE:
    grant    answer 90, then relay both ways to 127.0.0.1:TARGET_PORT, whatever the
             request named (names are never looked up)
    deny     answer 91 and close
    silent   answer nothing and hold the connection until the client closes it
    close    answer nothing and close the connection at once
    flood    answer with garbage, without end, until the client closes
    grant-flood
             answer 90, then send garbage without end instead of relaying
A malformed request is answered 91. The proxy ends when stdin closes.
"""
import os
import socket
import socketserver
import sys
import threading


def read_until_nul(connection, data, start):
    while data.find(b"\0", start) < 0:
        chunk = connection.recv(4096)
        if not chunk:
            return data, -1
        data += chunk
    return data, data.find(b"\0", start)


def relay(source, target):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    try:
        target.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        with server.lock:
            index = server.count
            server.count += 1
        connection = self.request
        data = b""
        while len(data) < 8:
            chunk = connection.recv(4096)
            if not chunk:
                return
            data += chunk
        data, user_end = read_until_nul(connection, data, 8)
        valid = data[0] == 4 and data[1] == 1 and user_end >= 0
        if valid and data[4:7] == b"\0\0\0" and data[7] != 0:
            data, name_end = read_until_nul(connection, data, user_end + 1)
            valid = name_end > user_end + 1
        with open(os.path.join(server.record_dir, "socks-%d.bin" % index), "wb") as out:
            out.write(data)
        if server.mode in ("flood", "grant-flood") and valid:
            garbage = bytes(range(256)) * 256
            try:
                if server.mode == "grant-flood":
                    connection.sendall(bytes([0, 90, 0, 0, 0, 0, 0, 0]))
                while True:
                    connection.sendall(garbage)
            except OSError:
                return
        if server.mode == "close" and valid:
            return
        if server.mode == "silent" and valid:
            while connection.recv(4096):
                pass
            return
        if server.mode != "grant" or not valid:
            connection.sendall(bytes([0, 91, 0, 0, 0, 0, 0, 0]))
            return
        target = socket.create_connection(("127.0.0.1", server.target_port))
        connection.sendall(bytes([0, 90, 0, 0, 0, 0, 0, 0]))
        back = threading.Thread(target=relay, args=(target, connection), daemon=True)
        back.start()
        relay(connection, target)
        back.join()
        target.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    record_dir, mode, target_port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    server = Server(("127.0.0.1", 0), Handler)
    server.record_dir = record_dir
    server.mode = mode
    server.target_port = target_port
    server.count = 0
    server.lock = threading.Lock()
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
