#!/usr/bin/env python3
"""HTTP server on 127.0.0.1 for the network stream tests.

Serves the files of the folder given as the first argument:
  /files/NAME  the whole file
  /stall/NAME  the headers and the first half of the file, then nothing
  anything else: 404
Also listens on a second port that accepts connections and never answers,
and names a third port on which nothing listens. Prints the three port
numbers on one line, then runs until its standard input closes.
"""
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.split("/", 2)
        if len(parts) != 3 or parts[1] not in ("files", "stall"):
            self.send_error(404)
            return
        path = os.path.join(ROOT, os.path.basename(parts[2]))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            if parts[1] == "files":
                self.wfile.write(data)
                return
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            time.sleep(60)
        except OSError:
            pass


def never_answer(listener):
    held = []
    while True:
        conn, _ = listener.accept()
        held.append(conn)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    refused = probe.getsockname()[1]
    probe.close()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Thread(target=never_answer, args=(silent,), daemon=True).start()
    print(server.server_address[1], silent.getsockname()[1], refused, flush=True)
    # Ends with the test that started it, however that ends.
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
