#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The playground's local server: the built site (the page, the module, its worker) on 127.0.0.1
# only, with the headers a browser needs to keep the page to itself: a Content-Security-Policy that
# also forbids framing, nosniff, and no-cache so that a rebuilt .wasm never meets an old .js. Only
# requests addressed to 127.0.0.1 or localhost on this port are answered (a page on another name
# that resolves here, a DNS rebinding, gets 421). Bad paths get a status, never a traceback.
# Standard library only, run by Debian's /usr/bin/python3 (scripts/playground.sh).
# It also isolates the page from other origins (Cross-Origin-Opener-Policy: same-origin,
# Cross-Origin-Embedder-Policy: require-corp), which gives its workers SharedArrayBuffer: the engine
# then keeps the photograph, the result and the memo once, in one shared memory. --no-isolation
# leaves those two headers out, as a server that does not send them (the page then works as in a
# browser without SharedArrayBuffer, one memory per worker).
# Connections wait in a listen queue of 256, at most 64 are served at once (one thread each), and
# one that stays silent for 10 seconds is closed, so idle connections cannot pile up threads.
# Usage: playground_server.py --directory SITE [--port N] [--idle-timeout SECONDS] [--no-isolation]
#   (0 picks a free port)
import argparse
import errno
import http.server
import os
import signal
import sys
import threading
import urllib.parse

# A page asks for a handful of files at once; a burst of hundreds waits in the kernel's queue
# instead of being dropped into SYN retransmits (a queue of 5 made 200 requests take seconds).
LISTEN_QUEUE = 256
# Threads serving connections at once; further connections wait in the listen queue.
MOST_CONNECTIONS = 64
IDLE_TIMEOUT_SECONDS = 10

CONTENT_SECURITY_POLICY = "; ".join([
    "default-src 'self'",
    "script-src 'self' 'wasm-unsafe-eval'",
    "img-src 'self' blob: data:",
    "style-src 'self'",
    "connect-src 'self'",
    "worker-src 'self'",
    "frame-ancestors 'none'",
    "base-uri 'none'",
    "form-action 'none'",
])

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".json": "application/json",
    ".png": "image/png",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    server_version = "slidepack-playground"
    sys_version = ""
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **CONTENT_TYPES,
                      "": "application/octet-stream"}

    def parse_request(self):
        if not super().parse_request():
            return False
        host = self.headers.get("Host")
        if host is None:
            self.send_error(400, "Missing Host header")
            return False
        if host.lower() not in self.server.allowed_hosts:
            self.send_error(421, "Misdirected Request", "This server answers only for "
                            + " or ".join(sorted(self.server.allowed_hosts)))
            return False
        return True

    def end_headers(self):
        self.send_header("Content-Security-Policy", CONTENT_SECURITY_POLICY)
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("X-Frame-Options", "DENY")
        self.send_header("Referrer-Policy", "no-referrer")
        self.send_header("Cache-Control", "no-cache")
        if self.server.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        super().end_headers()

    def send_head(self):
        try:
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path, errors="strict")
        except ValueError:
            path = "\0"
        if "\0" in path or "\\" in path:
            self.send_error(400, "Bad path")
            return None
        if any(part == ".." for part in path.split("/")):
            self.send_error(400, "Bad path")
            return None
        try:
            return super().send_head()
        except (ValueError, OSError):
            self.send_error(400, "Bad path")
            return None

    def list_directory(self, path):
        self.send_error(404, "File not found")
        return None

    def setup(self):
        # Every read and write of the connection, the wait for its request included, gives up
        # after this long (the connection is then closed and its thread ends).
        self.timeout = self.server.idle_timeout
        super().setup()

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.log_date_time_string(), format % args))


class Server(http.server.ThreadingHTTPServer):
    # A restart right after Ctrl-C must not wait for the old connections' TIME-WAIT.
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = LISTEN_QUEUE
    # Ctrl-C does not wait for connections still open.
    block_on_close = False

    def __init__(self, address, handler, idle_timeout=IDLE_TIMEOUT_SECONDS,
                 most_connections=MOST_CONNECTIONS, isolated=True):
        self.idle_timeout = idle_timeout
        self.isolated = isolated
        self.slots = threading.BoundedSemaphore(most_connections)
        super().__init__(address, handler)

    def process_request(self, request, client_address):
        # Waits for a free slot before the thread is made: accepting stops meanwhile, and the
        # next connections wait in the listen queue.
        self.slots.acquire()
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.slots.release()
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()

    def server_bind(self):
        super().server_bind()
        port = self.server_address[1]
        self.allowed_hosts = {f"127.0.0.1:{port}", f"localhost:{port}"}
        if port == 80:
            self.allowed_hosts |= {"127.0.0.1", "localhost"}

    def handle_error(self, request, client_address):
        # A client that goes away mid-answer is no fault of the server; say so in one line.
        error = sys.exc_info()[1]
        sys.stderr.write(f"playground: {client_address[0]}: {type(error).__name__}: {error}\n")


def main():
    parser = argparse.ArgumentParser(description="Serves the playground on 127.0.0.1.")
    parser.add_argument("--directory", required=True)
    parser.add_argument("--port", type=int, default=8765)
    parser.add_argument("--idle-timeout", type=float, default=IDLE_TIMEOUT_SECONDS,
                        help="seconds a silent connection is kept open")
    parser.add_argument("--no-isolation", action="store_true",
                        help="leave out the cross-origin isolation headers (no SharedArrayBuffer)")
    args = parser.parse_args()
    if not 0 <= args.port <= 65535:
        print(f"playground: --port takes a number from 0 to 65535, not '{args.port}'",
              file=sys.stderr)
        return 2
    if not 0 < args.idle_timeout <= 3600:
        print(f"playground: --idle-timeout takes a number of seconds from 0 to 3600, not "
              f"'{args.idle_timeout}'", file=sys.stderr)
        return 2
    directory = os.path.abspath(args.directory)

    def handler(*handler_args, **kwargs):
        return Handler(*handler_args, directory=directory, **kwargs)

    try:
        server = Server(("127.0.0.1", args.port), handler, idle_timeout=args.idle_timeout,
                        isolated=not args.no_isolation)
    except OSError as error:
        reason = "taken" if error.errno == errno.EADDRINUSE else f"not allowed ({error.strerror})"
        print(f"playground: port {args.port} on 127.0.0.1 is {reason} "
              "(--port N, or --port 0 for any)", file=sys.stderr)
        return 1
    # Ctrl-C and a plain kill both end the server quietly. The server runs in a thread of its
    # own and the main thread only waits, so the signal never lands in the middle of starting a
    # connection's thread (an exception there could leave the process hanging on exit).
    stop = threading.Event()
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    port = server.server_address[1]
    print(f"slidepack playground: serving {directory}; open the address below (Ctrl-C stops)")
    print(f"http://127.0.0.1:{port}/", flush=True)
    serving = threading.Thread(target=server.serve_forever, name="accept", daemon=True)
    serving.start()
    try:
        while not stop.wait(0.5) and serving.is_alive():
            pass
    finally:
        server.shutdown()
        server.server_close()
    return 0

if __name__ == "__main__":
    sys.exit(main())
