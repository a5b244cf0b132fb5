#!/usr/bin/env python3
"""The download tests' server, on loopback only: serves the files of a folder as CelesTrak's
GP query and SatNOGS DB's transmitter list would, and misbehaves on request.

    fixture_server.py FOLDER [CERT KEY]

Prints the port of the plain server (and of the TLS one, with CERT and KEY) on one line,
then serves until it is stopped (SIGTERM). Paths:
    /gp.php?GROUP=NAME or ?CATNR=N   FOLDER/NAME.json or FOLDER/catnr-N.json, as the mode says
    /files/NAME                      FOLDER/NAME, always well
    /mode?set=MODE                   how /gp.php answers from now on
    /requests                        what was asked so far (JSON: path, If-None-Match)
Modes: ok, 403, 404, 500, loop, html, truncated, zero, big, slow, hold, pieces.
"""
import hashlib
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
state = {"mode": "ok", "requests": [], "held": 0}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, kind="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/mode":
            with lock:
                state["mode"] = query["set"][0]
            return self.reply(200, b"ok", "text/plain")
        if url.path == "/requests":
            with lock:
                body = json.dumps({"requests": state["requests"], "held": state["held"]})
            return self.reply(200, body.encode())
        with lock:
            state["requests"].append(
                {"path": self.path, "if_none_match": self.headers.get("If-None-Match", "")})
            mode = state["mode"]
        if url.path.startswith("/files/"):
            return self.serve(os.path.basename(url.path), "ok")
        if url.path == "/gp.php":
            if "GROUP" in query:
                name = query["GROUP"][0] + ".json"
            else:
                name = "catnr-" + query["CATNR"][0] + ".json"
            return self.serve(name, mode)
        self.reply(404, b"no such path", "text/plain")

    def serve(self, name, mode):
        path = os.path.join(FOLDER, name)
        if not os.path.exists(path) and mode == "ok":
            return self.reply(404, b"No GP data found", "text/plain")
        body = open(path, "rb").read() if os.path.exists(path) else b""
        tag = '"' + hashlib.sha1(body).hexdigest() + '"'
        if mode == "ok":
            if self.headers.get("If-None-Match") == tag:
                self.send_response(304)
                self.send_header("ETag", tag)
                self.end_headers()
                return
            return self.reply(200, body, headers=[("ETag", tag)])
        if mode in ("403", "404", "500"):
            texts = {"403": b"Forbidden: you have been asking too often\n",
                     "404": b"Not found\n", "500": b"Internal Server Error\n"}
            return self.reply(int(mode), texts[mode], "text/plain")
        if mode == "loop":
            self.send_response(302)
            self.send_header("Location", self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "html":
            return self.reply(200, b"<!DOCTYPE html>\n<html><body><h1>Maintenance</h1>"
                              b"<p>Back soon.</p></body></html>\n", "text/html")
        if mode == "truncated":
            return self.reply(200, body[: len(body) // 2])
        if mode == "zero":
            return self.reply(200, b"[]")
        if mode == "big":
            return self.reply(200, b"[" + b" " * (4 << 20) + b"]")
        if mode in ("slow", "hold", "pieces"):
            return self.trickle(body, mode)
        self.reply(500, b"unknown mode", "text/plain")

    def trickle(self, body, mode):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if mode == "pieces":  # the whole body in five pieces, a fifth of a second apart
                step = len(body) // 5 + 1
                for start in range(0, len(body), step):
                    self.wfile.write(body[start:start + step])
                    self.wfile.flush()
                    time.sleep(0.2)
                return
            if mode == "hold":  # half, then nothing until the client goes (at most 60 s)
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                with lock:
                    state["held"] += 1
                for _ in range(600):
                    time.sleep(0.1)
                return
            for byte in body[:120]:  # a byte a second
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(1)
        except (BrokenPipeError, ConnectionResetError):
            pass


def start(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
plain.daemon_threads = True
ports = [str(plain.server_address[1])]
start(plain)
if len(sys.argv) > 3:
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    secure.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    ports.append(str(secure.server_address[1]))
    start(secure)
print(" ".join(ports), flush=True)
threading.Event().wait()  # until a signal ends the process
