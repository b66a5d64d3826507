#!/usr/bin/python3
"""Black-box tests of `dat-tool serve` over HTTP on loopback.

Generates the sample dataset, starts the server on a free port and checks:
  - the API's documents against what the commands print for the same files;
  - hostile requests (overlong lines, bad encodings, absurd ranges and ids, traversal attempts,
    other hosts, abrupt disconnects): the right status, and the server keeps serving;
  - a bounded load: several clients, thousands of requests over a mix of pages, API calls and
    downloads, every body compared with its expected bytes, and the server's memory flat.

Usage: serve_http_test.py --tool build/dat-tool --make-sample build/make-sample [--sanitized]
"""

import argparse
import http.client
import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print(f"FAIL: {what}", file=sys.stderr)


class Server:
    def __init__(self, tool, paths):
        self.proc = subprocess.Popen([tool, "serve", "--port", "0", *paths],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.first_line = self.proc.stdout.readline()
        prefix = f"Serving {len(paths)} files at http://127.0.0.1:"
        if not self.first_line.startswith(prefix) or not self.first_line.endswith("/\n"):
            self.proc.kill()
            raise SystemExit(f"unexpected first line: {self.first_line!r} "
                             f"stderr: {self.proc.stderr.read()!r}")
        self.port = int(self.first_line[len(prefix):-2])

    def get(self, path, headers=None, method="GET"):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request(method, path, headers=headers or {})
            response = conn.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            conn.close()

    def raw(self, data, read=True):
        """Sends bytes as they are; returns the status code of the answer (None if none)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(data)
            if not read:
                return None
            reply = b""
            while b"\r\n" not in reply:
                piece = s.recv(4096)
                if not piece:
                    break
                reply += piece
            parts = reply.split(b" ", 2)
            return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            status = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = None
        check(status == 0, f"serve ends with status 0 on SIGINT, got {status}")
        rest = self.proc.stderr.read()
        check(rest == "", f"serve writes nothing on stderr, got {rest!r}")


def run_tool(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True).stdout


def check_documents(server, tool, portal, cell, out_dir):
    """The API answers with the documents the commands print."""
    printed = [
        ("/api/files/0/meta", ["meta", "--json", portal]),
        ("/api/files/0/info/0600127D", ["info", "--json", portal, "0x0600127D"]),
        ("/api/files/0/weenie/0E001000", ["weenie", "--json", portal, "0x0E001000"]),
        ("/api/files/1/landblock/A9B4FFFF", ["landblock", "--json", cell, "0xA9B4FFFF"]),
        ("/api/files/1/landblock/A9B4FFFE", ["landblock", "--json", cell, "0xA9B4FFFF"]),
        ("/api/files/0/spells", ["spell-export", portal]),
    ]
    for path, args in printed:
        status, _, body = server.get(path)
        check(status == 200 and body == run_tool(tool, *args),
              f"{path} answers what `{' '.join(args[:2])}` prints")

    status, _, body = server.get("/api/files/0/info/0600FFFF")
    check(status == 404 and body == run_tool(tool, "info", "--json", portal, "0x0600FFFF"),
          "an absent id answers 404 with info's not-found document")

    listed = [json.loads(line) for line in run_tool(tool, "list", "--json", portal).splitlines()]
    status, _, body = server.get("/api/files/0/list?offset=2&limit=5")
    page = json.loads(body)
    check(status == 200 and page["total"] == len(listed) and page["entries"] == listed[2:7],
          "a page of the table holds the lines of `list --json`")
    textures = [json.loads(line) for line in
                run_tool(tool, "list", "--json", "--type", "texture", portal).splitlines()]
    status, _, body = server.get("/api/files/0/list?type=0x6")
    check(json.loads(body)["entries"] == textures, "the type filter selects as --type does")
    status, _, body = server.get("/api/files/0/list?prefix=0E00000&range=0x0E000000-0x0E000007")
    ids = [e["id"] for e in json.loads(body)["entries"]]
    check(ids == [0x0E000002, 0x0E000007], f"prefix and range meet: {ids}")

    export = os.path.join(out_dir, "export.bin")
    run_tool(tool, "export", portal, "0x0A000001", "-o", export)
    status, headers, body = server.get("/api/files/0/raw/0A000001")
    check(status == 200 and body == open(export, "rb").read(), "raw bytes are export's")
    check(headers.get("Content-Disposition") == 'attachment; filename="0A000001.bin"',
          "raw bytes come as a download named as export names them")
    for resource, mime, args in [
            ("06001300", "image/png", ["extract", "--png", portal, "0x06001300"]),
            ("0A000001", "audio/wav", ["extract", portal, "0x0A000001"])]:
        target = os.path.join(out_dir, resource)
        run_tool(tool, *args, "-o", target)
        status, headers, body = server.get(f"/api/files/0/converted/{resource}")
        check(status == 200 and headers.get("Content-Type") == mime and
              body == open(target, "rb").read(), f"converted {resource} is extract's {mime}")


def check_hostile(server):
    """Each request is refused as it deserves, and the server answers the next one."""
    cases = [
        ("an overlong request line", b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\nHost: localhost\r\n\r\n", 431),
        ("too many headers", b"GET / HTTP/1.1\r\nHost: localhost\r\n" + b"X: y\r\n" * 5000 + b"\r\n", 431),
        ("a malformed request line", b"GARBAGE\r\n\r\n", 400),
        ("a request with a body", b"GET / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nhello", 413),
        ("a method other than GET", b"POST /api/files HTTP/1.1\r\nHost: localhost\r\n\r\n", 405),
        ("another host's name", b"GET /api/files HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 403),
        ("no Host header", b"GET /api/files HTTP/1.1\r\n\r\n", 403),
    ]
    for what, data, expected in cases:
        check(server.raw(data) == expected, f"{what} answers {expected}")
    host = f"127.0.0.1:{server.port}"
    check(server.raw(f"GET /api/files HTTP/1.1\r\nHost: localhost:{server.port + 1}\r\n\r\n".encode())
          == 403, "a Host with another port is refused")
    paths = [
        ("/api/files/0/raw/%zz", 400), ("/api/files/0/raw/ZZZZZZZZ", 400),
        ("/api/files/0/raw/123456789012345678901234567890", 400),
        ("/api/files/0/raw/0600FFFF", 404), ("/api/files/99/meta", 404),
        ("/api/files/-1/meta", 404), ("/api/files/0/list?limit=100000", 400),
        ("/api/files/0/list?offset=-3", 400), ("/api/files/0/list?range=9-1", 400),
        ("/api/files/0/list?prefix=123456789", 400), ("/api/files/0/list?type=nonsense", 400),
        ("/api/files/0/list?namespace=%ff%fe", 200),
        ("/../../../etc/passwd", 404), ("/api/files/0/../../etc/passwd", 404),
        ("/%2e%2e/%2e%2e/etc/passwd", 404), ("/api/files/0/raw/..%2F..%2Fetc%2Fpasswd", 404),
        ("/etc/passwd", 404), ("/app.js/..", 404), ("/api/files/0/converted/0600127D?palette=zz", 400),
        ("/api/files/0/converted/0100002A", 200), ("/api/files/1/world-map.png?namespace=x", 200),
        ("/api/files/0/world-map.png", 404), ("/api/files/1/spells", 404),
        ("/api/files/0/weenie-table/0E001000", 422), ("/api/files/1/landblock/5555FFFF", 404),
    ]
    for path, expected in paths:
        status, headers, body = server.get(path)
        check(status == expected, f"{path} answers {expected}, got {status}")
        if status >= 400:
            check(headers.get("Content-Type") == "application/json" and "error" in json.loads(body),
                  f"{path} explains itself in JSON")
    ranges = [("bytes=0-15", 206, 16), ("bytes=420-", 206, 10), ("bytes=-10", 206, 10),
              ("bytes=400-99999999999999999999", 200, 430), ("bytes=430-", 416, None),
              ("bytes=99999999999-", 416, None), ("bytes=5-2", 200, 430),
              ("bytes=0-1,4-5", 200, 430), ("lines=1-2", 200, 430)]
    for value, expected, length in ranges:
        status, headers, body = server.get("/api/files/0/raw/0A000001", {"Range": value})
        check(status == expected and (length is None or len(body) == length),
              f"Range {value} answers {expected} with {length} bytes, got {status}, {len(body)}")
    # Clients that leave half-way: mid-request, and before reading a large answer.
    server.raw(b"GET /api/files HTTP/1.1\r\nHost: localhost\r\nX-Half", read=False)
    server.raw(f"GET /api/files/1/world-map.png HTTP/1.1\r\nHost: {host}\r\n\r\n".encode(), read=False)
    # A silent connection holds nothing up.
    idle = socket.create_connection(("127.0.0.1", server.port))
    status, _, _ = server.get("/api/files")
    check(status == 200, "the server answers while a connection stays silent")
    idle.close()
    status, _, _ = server.get("/api/files", method="HEAD")
    check(status == 200, "HEAD is answered")
    status, _, _ = server.get("/api/files")
    check(status == 200, "the server keeps serving after the hostile requests")


def check_streamed(tool, work):
    """Resources larger than a read-whole answer leave in pieces: bytes, ranges and damage."""
    loose = os.path.join(work, "loose")
    os.makedirs(loose)
    noise = random.Random(5).randbytes(3 * 1024 * 1024 + 17)
    text = b"landblock portal weenie " * 150000
    for name, data in [("01000001.1", noise), ("02000001.2", text)]:
        with open(os.path.join(loose, name), "wb") as f:
            f.write(data)
    stored = os.path.join(work, "stored.tsy")
    packed = os.path.join(work, "packed.tsy")
    run_tool(tool, "tsy-pack", loose, stored)
    run_tool(tool, "tsy-pack", loose, packed, "--compress")
    server = Server(tool, [stored, packed])
    try:
        for n in (0, 1):
            for resource, data in [("01000001", noise), ("02000001", text)]:
                path = f"/api/files/{n}/raw/{resource}"
                status, headers, body = server.get(path)
                check(status == 200 and body == data, f"{path} streams the whole resource")
                status, headers, body = server.get(path, {"Range": "bytes=1000000-2000000"})
                check(status == 206 and body == data[1000000:2000001] and
                      headers.get("Content-Range") == f"bytes 1000000-2000000/{len(data)}",
                      f"{path} streams a range from the middle")
                status, _, body = server.get(path, {"Range": "bytes=0-4095"})
                check(status == 206 and body == data[:4096], f"{path} streams its first 4 KiB")
    finally:
        server.stop()
    # A compressed entry whose frame was damaged after packing: the answer is cut short, never
    # passed off as whole, and the server goes on.
    entry = json.loads(run_tool(tool, "info", "--json", packed, "0x02000001"))
    check(entry["compressed"], "the text is stored compressed")
    with open(packed, "r+b") as f:
        f.seek(entry["offset"] + entry["comp_size"] // 2)
        f.write(bytes(64))
    server = Server(tool, [packed])
    try:
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        conn.request("GET", "/api/files/0/raw/02000001")
        response = conn.getresponse()
        try:
            body = response.read()
            whole = len(body) == int(response.getheader("Content-Length"))
        except http.client.IncompleteRead:
            whole = False
        conn.close()
        check(response.status == 200 and not whole,
              "a damaged compressed resource is cut short, not answered whole")
        status, _, _ = server.get("/api/files")
        check(status == 200, "the server serves on after a damaged resource")
    finally:
        server.stop()


def check_start_errors(tool, portal, busy_port, work):
    """A server that cannot start says why and serves nothing."""
    missing = os.path.join(work, "missing.dat")
    cases = [
        ([missing], 1, None),
        ([portal, "--bind", "localhost"], 1,
         'Error: --bind needs a numeric IPv4 or IPv6 address, not "localhost"\n'),
        ([portal, "--port", str(busy_port)], 1,
         f"Error: Cannot bind to 127.0.0.1:{busy_port}: Address already in use\n"),
        ([portal, "--port", "70000"], 2, None),
    ]
    for args, status, stderr in cases:
        r = subprocess.run([tool, "serve", *args], capture_output=True, text=True, timeout=10)
        check(r.returncode == status and r.stdout == "" and (stderr is None or r.stderr == stderr),
              f"serve {args} fails with {status} and {stderr!r}, got {r.returncode} {r.stderr!r}")


def check_load(server, watch_memory, clients=8, per_client=500):
    """Concurrent clients over a mix of requests: every answer whole and right, memory flat."""
    paths = ["/", "/app.js", "/api/files", "/api/files/0/meta", "/api/files/0/types",
             "/api/files/0/list?limit=5", "/api/files/0/list?type=0x4,0x6&offset=1",
             "/api/files/1/list?prefix=A9B4", "/api/files/0/resource/06001300",
             "/api/files/0/resource/0E001000", "/api/files/0/raw/0A000001",
             "/api/files/0/raw/0E00000E", "/api/files/0/converted/06001300",
             "/api/files/0/converted/06001300?palette=04001301",
             "/api/files/0/converted/0A000001", "/api/files/0/weenie/0E001000",
             "/api/files/0/weenie-table/0E000007", "/api/files/1/landblock/A9B4FFFF",
             "/api/files/1/landblock/A9B5FFFF/heights.png", "/api/files/1/world-map.png",
             "/api/files/0/spells", "/api/files/0/raw/0600FFFF"]
    expected = {}
    for path in paths:
        status, _, body = server.get(path)
        expected[path] = (status, body)
    errors = []

    def client(seed):
        rng = random.Random(seed)
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        for _ in range(per_client):
            path = rng.choice(paths)
            try:
                conn.request("GET", path)
                response = conn.getresponse()
                got = (response.status, response.read())
            except (OSError, http.client.HTTPException) as e:
                errors.append(f"{path}: {e}")
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
                continue
            if got != expected[path]:
                errors.append(f"{path}: answered {got[0]} with {len(got[1])} bytes")
        conn.close()

    def round_of_load(first_seed):
        threads = [threading.Thread(target=client, args=(first_seed + i,)) for i in range(clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    started = time.monotonic()
    round_of_load(0)
    after_first = server.rss_kib()
    round_of_load(100)
    after_second = server.rss_kib()
    seconds = time.monotonic() - started
    requests = 2 * clients * per_client
    check(not errors, f"{len(errors)} of {requests} requests failed, first: {errors[:3]}")
    # Flat: a second round of the same load leaves the server no larger, give or take a few
    # allocator pages.
    check(not watch_memory or after_second <= after_first + 4096,
          f"memory grows under load: {after_first} KiB after the first round, "
          f"{after_second} KiB after the second")
    print(f"load: {requests} requests from {clients} clients in {seconds:.1f} s; "
          f"RSS {after_first} KiB after the first half, {after_second} KiB after the second")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--make-sample", required=True)
    # A sanitized build keeps freed memory in quarantine, so its size says nothing of leaks.
    parser.add_argument("--sanitized", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        sample = os.path.join(work, "sample")
        subprocess.run([args.make_sample, sample], check=True, capture_output=True)
        portal = os.path.join(sample, "portal.dat")
        cell = os.path.join(sample, "cell.dat")
        server = Server(args.tool, [portal, cell])
        try:
            check_documents(server, args.tool, portal, cell, work)
            check_hostile(server)
            check_load(server, watch_memory=not args.sanitized)
            check_start_errors(args.tool, portal, server.port, work)
        finally:
            server.stop()
        check_streamed(args.tool, work)
    if FAILURES:
        print(f"{len(FAILURES)} checks failed", file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
