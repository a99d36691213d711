#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# scripts/playground.sh's server, asked as a browser and as a hostile page would ask it, on
# 127.0.0.1 only: the headers that keep the page to itself, the Host check against DNS rebinding,
# bad paths answered with a status, Debian's python3 whatever is on PATH, and a restart right
# after Ctrl-C while the old connections linger in TIME-WAIT; a burst of connections answered
# without SYN retransmits, and idle connections that hold neither a thread each nor forever.
# Usage: playground_server_test.py SOURCE_DIR
import http.client
import os
import re
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else ".")
PLAYGROUND = os.path.join(SOURCE_DIR, "scripts", "playground.sh")
SERVER = os.path.join(SOURCE_DIR, "scripts", "playground_server.py")


class Playground:
    """scripts/playground.sh serving a small site of its own, in a process group of its own."""

    def __init__(self, site, port=0, env=None, idle_timeout=None, server_options=()):
        self.log = tempfile.TemporaryFile()
        command = [PLAYGROUND, "--site", site, "--port", str(port)]
        if idle_timeout is not None or server_options:
            # The server itself, with a shorter wait than a person gets, or other options.
            command = ["/usr/bin/python3", "-I", "-u", SERVER, "--directory", site, "--port",
                       str(port), *server_options]
            if idle_timeout is not None:
                command += ["--idle-timeout", str(idle_timeout)]
        self.process = subprocess.Popen(command,
                                        stdout=subprocess.PIPE, stderr=self.log, text=True,
                                        env=env, start_new_session=True)
        line = self.process.stdout.readline()
        while line and "http://" not in line:
            line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.stop()
            raise AssertionError(f"no address printed: {line!r} {self.errors()}")
        self.port = int(match.group(1))

    def threads(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            return int(re.search(r"^Threads:\s+(\d+)", status.read(), re.M).group(1))

    def errors(self):
        if self.log.closed:
            return self.final_errors
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def interrupt(self):
        """Ctrl-C, as a terminal sends it to the whole foreground group."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGINT)
        return self.process.wait(timeout=10)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        if not self.log.closed:
            self.final_errors = self.errors()
            self.log.close()
            self.process.stdout.close()


def raw_request(port, text):
    """Sends bytes as they stand (no client library tidying the path or the Host) and gives the
    status line's code, or None when the server answered nothing."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(text.encode("latin-1"))
        answer = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            answer += chunk
    match = re.match(rb"HTTP/1\.[01] (\d{3}) ", answer)
    return (int(match.group(1)) if match else None), answer


def get(port, path, host=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.putrequest("GET", path, skip_host=True)
        connection.putheader("Host", host or f"127.0.0.1:{port}")
        connection.endheaders()
        response = connection.getresponse()
        body = response.read()
        return response, body
    finally:
        connection.close()


def make_site(folder):
    os.mkdir(folder)
    files = {"index.html": b"<!DOCTYPE html><title>t</title>", "playground.js": b"'use strict';",
             "slidepack.js": b"var x;", "slidepack.wasm": b"\0asm\1\0\0\0",
             "playground.css": b"body{}"}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return folder


class PlaygroundServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="slidepack-playground-")
        cls.site = make_site(os.path.join(cls.temp.name, "site"))
        os.mkdir(os.path.join(cls.temp.name, "site", "sub"))
        with open(os.path.join(cls.temp.name, "secret.txt"), "w") as f:
            f.write("outside the site\n")
        cls.server = Playground(cls.site)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        errors = cls.server.errors()
        cls.temp.cleanup()
        if "Traceback" in errors:
            raise AssertionError(f"the server printed a traceback:\n{errors}")

    def test_every_file_carries_the_page_s_headers(self):
        for path, content_type in [("/", "text/html"), ("/index.html", "text/html"),
                                   ("/playground.js", "text/javascript"),
                                   ("/slidepack.js", "text/javascript"),
                                   ("/slidepack.wasm", "application/wasm"),
                                   ("/playground.css", "text/css")]:
            with self.subTest(path=path):
                response, _ = get(self.server.port, path)
                self.assertEqual(response.status, 200)
                self.assertTrue(response.getheader("Content-Type", "").startswith(content_type),
                                response.getheader("Content-Type"))
                policy = response.getheader("Content-Security-Policy", "")
                self.assertIn("frame-ancestors 'none'", policy)
                self.assertIn("default-src 'self'", policy)
                self.assertIn("script-src 'self' 'wasm-unsafe-eval'", policy)
                self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff")
                self.assertEqual(response.getheader("Cache-Control"), "no-cache")
                # Cross-origin isolation, which gives the workers SharedArrayBuffer.
                self.assertEqual(response.getheader("Cross-Origin-Opener-Policy"), "same-origin")
                self.assertEqual(response.getheader("Cross-Origin-Embedder-Policy"),
                                 "require-corp")
                self.assertEqual(response.getheader("Cross-Origin-Resource-Policy"), "same-origin")
        # Errors carry them too: a page never gets a response that would end its isolation.
        response, _ = get(self.server.port, "/missing.js")
        self.assertEqual(response.status, 404)
        self.assertEqual(response.getheader("Cross-Origin-Embedder-Policy"), "require-corp")

    def test_no_isolation_leaves_out_only_the_isolation_headers(self):
        server = Playground(self.site, server_options=["--no-isolation"])
        try:
            response, _ = get(server.port, "/index.html")
            self.assertEqual(response.status, 200)
            for name in ["Cross-Origin-Opener-Policy", "Cross-Origin-Embedder-Policy",
                         "Cross-Origin-Resource-Policy"]:
                self.assertIsNone(response.getheader(name), name)
            self.assertIn("frame-ancestors 'none'", response.getheader("Content-Security-Policy"))
            self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff")
        finally:
            server.stop()

    def test_answers_only_for_127_0_0_1_and_localhost_on_its_port(self):
        port = self.server.port
        for host, status in [(f"127.0.0.1:{port}", 200), (f"localhost:{port}", 200),
                             (f"LOCALHOST:{port}", 200), (f"attacker.example:{port}", 421),
                             ("attacker.example", 421), ("127.0.0.1", 421),
                             (f"127.0.0.1:{port + 1}", 421), (f"127.0.0.2:{port}", 421),
                             (f"localhost.attacker.example:{port}", 421)]:
            with self.subTest(host=host):
                response, body = get(port, "/index.html", host)
                self.assertEqual(response.status, status)
                if status != 200:
                    self.assertNotIn(b"<title>t</title>", body)
        status, _ = raw_request(port, "GET /index.html HTTP/1.0\r\n\r\n")
        self.assertEqual(status, 400, "a request without a Host")

    def test_answers_a_bad_path_with_a_status(self):
        port = self.server.port
        for path, wanted in [("/index.html%00.png", 400), ("/%00", 400), ("/../secret.txt", 400),
                             ("/%2e%2e/secret.txt", 400), ("/sub/../../secret.txt", 400),
                             ("/..%2fsecret.txt", 400), ("/%ff%fe", 400), ("/a%5c..%5csecret.txt", 400),
                             ("/no-such-file.js", 404), ("/sub/", 404)]:
            with self.subTest(path=path):
                status, answer = raw_request(
                    port, f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n")
                self.assertEqual(status, wanted, answer[:200])
                self.assertNotIn(b"outside the site", answer)
        response, _ = get(port, "/index.html")
        self.assertEqual(response.status, 200, "still serving after the bad paths")

    def test_runs_debian_s_python_whatever_is_first_on_path(self):
        with tempfile.TemporaryDirectory() as bin_dir:
            impostor = os.path.join(bin_dir, "python3")
            with open(impostor, "w") as f:
                f.write("#!/bin/sh\necho 'not Debian'\"'\"'s python' >&2\nexit 97\n")
            os.chmod(impostor, 0o755)
            env = {**os.environ, "PATH": f"{bin_dir}:{os.environ['PATH']}"}
            server = Playground(self.site, env=env)
            try:
                response, _ = get(server.port, "/index.html")
                self.assertEqual(response.status, 200)
            finally:
                server.stop()

    def test_restarts_on_the_same_port_right_after_ctrl_c(self):
        first = Playground(self.site)
        port = first.port
        try:
            # The server closes each HTTP/1.0 connection itself, so its side lingers in TIME-WAIT.
            for _ in range(3):
                status, _ = raw_request(port, f"GET / HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n")
                self.assertEqual(status, 200)
            self.assertEqual(first.interrupt(), 0, "Ctrl-C ends the server cleanly")
            self.assertNotIn("Traceback", first.errors())
        finally:
            first.stop()
        started = time.monotonic()
        second = Playground(self.site, port=port)
        try:
            self.assertEqual(second.port, port)
            self.assertLess(time.monotonic() - started, 10)
            response, _ = get(port, "/index.html")
            self.assertEqual(response.status, 200)
        finally:
            second.stop()

    def test_a_burst_of_connections_is_queued_not_dropped(self):
        # 200 clients connecting at the same moment (non-blocking, from one thread, so that no
        # client waits for another): each handshake completes in the kernel's listen queue at
        # once. A queue too short drops SYNs, and the first retransmit comes only after a second.
        port = self.server.port
        count = 200
        clients = []
        try:
            began = time.monotonic()
            for _ in range(count):
                client = socket.socket()
                client.setblocking(False)
                client.connect_ex(("127.0.0.1", port))
                clients.append(client)
            connected = {}
            with selectors.DefaultSelector() as selector:
                for client in clients:
                    selector.register(client, selectors.EVENT_WRITE)
                while len(connected) < count and time.monotonic() - began < 30:
                    for key, _ in selector.select(timeout=1):
                        connected[key.fileobj] = time.monotonic() - began
                        selector.unregister(key.fileobj)
            self.assertEqual(len(connected), count, "handshakes that never completed")
            self.assertEqual([c for c in clients if c.getsockopt(socket.SOL_SOCKET,
                                                                 socket.SO_ERROR)], [])
            slowest = max(connected.values())
            self.assertLess(slowest, 0.9, f"slowest handshake {slowest:.2f} s: SYNs were dropped")
            # And every one is answered.
            answers = {client: b"" for client in clients}
            with selectors.DefaultSelector() as selector:
                for client in clients:
                    client.setblocking(True)
                    client.sendall(f"GET /index.html HTTP/1.0\r\nHost: 127.0.0.1:{port}"
                                   "\r\n\r\n".encode("latin-1"))
                    client.setblocking(False)
                    selector.register(client, selectors.EVENT_READ)
                open_ones = count
                while open_ones and time.monotonic() - began < 60:
                    for key, _ in selector.select(timeout=1):
                        chunk = key.fileobj.recv(65536)
                        answers[key.fileobj] += chunk
                        if not chunk:
                            selector.unregister(key.fileobj)
                            open_ones -= 1
            self.assertEqual([a[:12] for a in answers.values() if not a.startswith(
                b"HTTP/1.0 200 ")], [])
        finally:
            for client in clients:
                client.close()

    def test_idle_connections_are_closed_and_hold_no_thread_each(self):
        server = Playground(self.site, idle_timeout=1)
        idle = []
        try:
            for _ in range(200):
                idle.append(socket.create_connection(("127.0.0.1", server.port), timeout=10))
            time.sleep(0.3)
            threads = server.threads()
            self.assertLessEqual(threads, 80, f"{threads} threads for 200 idle connections")
            # Every one is closed by the server: those served first after a second, the rest
            # as slots come free, well before anything like their number of seconds.
            began = time.monotonic()
            for connection in idle:
                connection.settimeout(max(0.1, 20 - (time.monotonic() - began)))
                try:
                    self.assertEqual(connection.recv(1024), b"", "no request, no answer")
                except ConnectionResetError:
                    pass
            self.assertLess(time.monotonic() - began, 20)
            response, _ = get(server.port, "/index.html")
            self.assertEqual(response.status, 200, "serving again once they are gone")
        finally:
            for connection in idle:
                connection.close()
            server.stop()

    def test_a_port_in_use_is_refused_in_one_line(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            result = subprocess.run([PLAYGROUND, "--site", self.site, "--port",
                                     str(holder.getsockname()[1])],
                                    capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"^playground: port \d+ on 127\.0\.0\.1 is taken")
        self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
