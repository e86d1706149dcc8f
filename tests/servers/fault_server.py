#!/usr/bin/env python3
"""A small HTTP server on loopback that misbehaves on purpose, for what nginx will not do.

Every answer is chosen by the first path segment; the second is the body size in bytes:

    /whole/N         200 with Content-Length and Last-Modified; a Range header is answered
                     with 206 and the asked bytes, as a well-behaved server would
    /no-length/N     200 without Content-Length; the body ends when the connection closes
    /short/N         Content-Length N, but only N/2 bytes, then the connection closes
    /range-ignored/N like /whole, but a Range header is ignored: always 200 and all N bytes
    /error/N         404 with an N-byte page and its Content-Length
    /bad-length/N    Content-Length "N bytes": not a number; N bytes of body, then close
    /stall/N         Content-Length N, N/2 bytes, then silence until the client goes or
                     the stall bound passes
    /long-body/N     Content-Length N, but 2N bytes, then close
    /endless/N       no Content-Length; N bytes at a time, without end, until the client
                     goes or the stall bound passes
    /drip/N          Content-Length N and Last-Modified; 256 bytes every 250 ms
    /header-drip/N   like /whole without a range, but the headers end with one more header
                     line sent a byte every 250 ms for 6 s; then the N bytes of body
    /changed/N       like /whole, but a range request with If-Range gets all N bytes (200),
                     as from a server whose file changed under the same Last-Modified; one
                     without If-Range gets the asked bytes (206)

Body byte i is i % 251, so a piece in the wrong place shows. The query is ignored. Each
request line and its Range, If-Range and User-Agent headers go to the log when the request
comes, and once its answer has ended, a second line with the request line and the body
bytes sent ("sent=N").

The server listens on 127.0.0.1 only, on a free port it writes to --port-file, and ends by
itself after --lifetime seconds, or as soon as the process --parent has gone.
"""

import argparse
import email.utils
import http.server
import os
import re
import socketserver
import threading
import time

LAST_MODIFIED = email.utils.formatdate(1258502400, usegmt=True)  # 18 November 2009
STALL_BOUND_SECONDS = 60
DRIP_BYTES = 256
DRIP_PAUSE_SECONDS = 0.25
HEADER_DRIP_SECONDS = 6


def body(start, end):
    return bytes(i % 251 for i in range(start, end))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.server.log(self)
        parts = self.path.split("?", 1)[0].strip("/").split("/")
        if len(parts) != 2 or not parts[1].isdigit():
            return self.answer(400, b"bad path\n")
        kind, size = parts[0], int(parts[1])
        handler = getattr(self, "serve_" + kind.replace("-", "_"), None)
        if handler is None:
            return self.answer(404, b"unknown behaviour\n")
        self.sent = 0
        try:
            handler(size)
        finally:
            self.server.log_sent(self)

    def send_body(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        self.sent += len(data)

    def answer(self, status, data, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.send_body(data)

    def client_gone(self):
        """Whether the client closed its end; waits up to 0.2 s for it to say so."""
        self.connection.settimeout(0.2)
        try:
            return not self.connection.recv(1)
        except TimeoutError:
            return False
        except OSError:
            return True

    def serve_whole(self, size, honour_range=True):
        stamp = [("Last-Modified", LAST_MODIFIED)]
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", "").strip(), re.I)
        if honour_range and match:
            first = int(match.group(1))
            last = min(int(match.group(2)) if match.group(2) else size - 1, size - 1)
            if first >= size or first > last:
                return self.answer(416, b"", stamp + [("Content-Range", "bytes */%d" % size)])
            return self.answer(206, body(first, last + 1),
                               stamp + [("Content-Range", "bytes %d-%d/%d" % (first, last, size))])
        self.answer(200, body(0, size), stamp)

    def serve_range_ignored(self, size):
        self.serve_whole(size, honour_range=False)

    def serve_changed(self, size):
        self.serve_whole(size, honour_range="If-Range" not in self.headers)

    def serve_long_body(self, size):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Last-Modified", LAST_MODIFIED)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            self.send_body(body(0, 2 * size))
        except OSError:
            pass

    def serve_endless(self, size):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        deadline = time.monotonic() + STALL_BOUND_SECONDS
        piece = body(0, size)
        try:
            while time.monotonic() < deadline and not self.server.stopping.is_set():
                self.send_body(piece)
        except OSError:
            pass

    def serve_drip(self, size):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Last-Modified", LAST_MODIFIED)
        self.end_headers()
        self.close_connection = True
        try:
            for start in range(0, size, DRIP_BYTES):
                if self.server.stopping.is_set() or self.client_gone():
                    break
                self.send_body(body(start, min(size, start + DRIP_BYTES)))
                time.sleep(max(0, DRIP_PAUSE_SECONDS - 0.2))
        except OSError:
            pass

    def serve_header_drip(self, size):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Last-Modified", LAST_MODIFIED)
        self.flush_headers()
        self.close_connection = True
        deadline = time.monotonic() + HEADER_DRIP_SECONDS
        try:
            self.wfile.write(b"X-Drip: ")
            while time.monotonic() < deadline:
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(DRIP_PAUSE_SECONDS)
            self.wfile.write(b"\r\n\r\n")
            self.send_body(body(0, size))
        except OSError:
            pass

    def serve_no_length(self, size):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.send_body(body(0, size))
        self.close_connection = True

    def serve_short(self, size):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.send_body(body(0, size // 2))
        self.close_connection = True

    def serve_error(self, size):
        page = (b"<html><body>404 Not Found</body></html>\n" * (size // 40 + 1))[:size]
        self.answer(404, page)

    def serve_bad_length(self, size):
        self.send_response(200)
        self.send_header("Content-Length", "%d bytes" % size)
        self.send_header("Connection", "close")
        self.end_headers()
        self.send_body(body(0, size))
        self.close_connection = True

    def serve_stall(self, size):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.send_body(body(0, size // 2))
        # Silence, but notice a client that gives up, so no thread waits the whole bound.
        deadline = time.monotonic() + STALL_BOUND_SECONDS
        while time.monotonic() < deadline and not self.server.stopping.is_set():
            if self.client_gone():
                break
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, log_path):
        super().__init__(("127.0.0.1", 0), Handler)
        self.stopping = threading.Event()
        self.log_lock = threading.Lock()
        self.log_path = log_path

    def log(self, handler):
        self.write_log('"%s" range="%s" if-range="%s" agent="%s"\n' % (
            handler.requestline, handler.headers.get("Range", ""), handler.headers.get("If-Range", ""),
            handler.headers.get("User-Agent", "")))

    def log_sent(self, handler):
        self.write_log('"%s" sent=%d\n' % (handler.requestline, handler.sent))

    def write_log(self, line):
        with self.log_lock, open(self.log_path, "a") as log:
            log.write(line)


def watch(server, parent, lifetime):
    deadline = time.monotonic() + lifetime
    while time.monotonic() < deadline:
        if parent and not os.path.exists("/proc/%d" % parent):
            break
        time.sleep(0.5)
    server.stopping.set()
    server.shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    parser.add_argument("--parent", type=int, default=0)
    args = parser.parse_args()

    server = Server(args.log)
    open(args.log, "a").close()
    threading.Thread(target=watch, args=(server, args.parent, args.lifetime), daemon=True).start()
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever(poll_interval=0.2)
    server.server_close()


if __name__ == "__main__":
    main()
