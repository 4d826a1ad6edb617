#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the updater tests.

Serves the files under ROOT. ROOT/routes.json, read on every request, may map a path to
{"status": N} (an empty answer, or the file's body with that status when the file exists), to
{"location": URL} (a 302 redirect) or to {"length": false} (the body without a Content-Length,
ended by closing the connection). Every request is appended to LOG as a JSON line.
Prints "PORT <n>" once it listens.
"""
import argparse
import http.server
import json
import os
import shutil
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        root = self.server.root
        path = self.path.split("?", 1)[0]
        with open(self.server.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({
                "path": path,
                "accept": self.headers.get("Accept"),
                "user_agent": self.headers.get("User-Agent"),
            }) + "\n")
        routes = {}
        routes_file = os.path.join(root, "routes.json")
        if os.path.exists(routes_file):
            with open(routes_file, encoding="utf-8") as f:
                routes = json.load(f)
        route = routes.get(path, {})
        if "location" in route:
            self.send_response(302)
            self.send_header("Location", route["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        file_path = os.path.join(root, path.lstrip("/"))
        exists = os.path.isfile(file_path)
        status = route.get("status", 200 if exists else 404)
        self.send_response(status)
        if status == 204:
            self.end_headers()
            return
        self.send_header("Content-Type", "application/octet-stream")
        if route.get("length", True):
            self.send_header("Content-Length", str(os.path.getsize(file_path) if exists else 0))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if exists:
            # Streamed: bodies may be larger than the server should hold.
            try:
                with open(file_path, "rb") as f:
                    shutil.copyfileobj(f, self.wfile, 1 << 20)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True  # the client stopped reading

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.root = args.root
    server.log = args.log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    # The reader waits for the end of this stream.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)
    server.serve_forever()


if __name__ == "__main__":
    main()
