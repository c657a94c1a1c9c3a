#!/usr/bin/env python3
"""The release server of the updater's tests: HTTPS on 127.0.0.1 on a free port.

    update_server.py --vorrat

starts servers on request, so that Python's start is paid once per test process: one line per
request on standard input, one answer line on standard output (fields apart by tabs).
  starten WWW ZERTIFIKAT SCHLUESSEL   a server of its own (a forked process) serving the files
                                      below WWW -> "PORT PID" ("fehler …" when it cannot start)
  stoppen PID                         ends that server and reaps it -> "ok": its port is closed
"{HOST}" in JSON answers becomes the server's own address. When standard input closes, this
process ends and every server with it; a server also ends by itself when this process goes
away, so none outlives the test or the simulator that started it.

WWW/.verhalten.json (read at every request) makes it play a hostile server for a path:
  {"/pfad": {"umleitung": "https://{HOST}/anders"}}  answers 302 to that address
  {"/pfad": {"abgeschnitten": true}}                  announces the whole length, sends half, closes
  {"/pfad": {"ohne_laenge": true}}                    sends the file without a length, then closes
  {"/pfad": {"endlos": true}}                         sends the file without a length, then zeros until
                                                      the client goes away (at most 2 GiB or 120 s)
  {"/pfad": {"groesse": N}}                           sends N bytes (zeros after the file) with their length
  {"/pfad": {"langsam": S}}                           waits S seconds before it answers
"""
import http.server
import json
import os
import signal
import ssl
import sys
import threading
import time


def server_machen(www, zertifikat, schluessel):
    """The server bound to a free port of 127.0.0.1, not yet serving."""
    www = os.path.realpath(www)
    kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    kontext.load_cert_chain(zertifikat, schluessel)

    class Antwort(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            weg = self.path.split("?")[0]
            try:
                with open(os.path.join(www, ".verhalten.json")) as f:
                    verhalten = json.load(f).get(weg, {})
            except (OSError, ValueError):
                verhalten = {}
            if "langsam" in verhalten:
                time.sleep(float(verhalten["langsam"]))
            if "umleitung" in verhalten:
                self.send_response(302)
                self.send_header("Location", verhalten["umleitung"].replace("{HOST}", "127.0.0.1:%d" % port))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            pfad = os.path.realpath(os.path.join(www, self.path.split("?")[0].lstrip("/")))
            if not pfad.startswith(www + os.sep) or not os.path.isfile(pfad):
                self.send_error(404)
                return
            with open(pfad, "rb") as f:
                daten = f.read()
            json_antwort = pfad.endswith(".json") or "/api/" in self.path
            if json_antwort:
                daten = daten.replace(b"{HOST}", ("127.0.0.1:%d" % port).encode())
            # Zeros after the file: sent block by block when nothing else is asked of the answer
            # (a body of hundreds of MiB is not built in memory), else appended.
            nullen = max(0, int(verhalten["groesse"]) - len(daten)) if "groesse" in verhalten else 0
            if nullen and any(verhalten.get(k) for k in ("abgeschnitten", "endlos", "ohne_laenge")):
                daten, nullen = daten + bytes(nullen), 0
            self.send_response(200)
            self.send_header("Content-Type", "application/json" if json_antwort else "application/octet-stream")
            if verhalten.get("abgeschnitten"):
                self.send_header("Content-Length", str(len(daten)))
                self.end_headers()
                self.wfile.write(daten[: len(daten) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            if verhalten.get("endlos"):
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                block = bytes(1 << 16)
                ende = time.monotonic() + 120
                try:
                    self.wfile.write(daten)
                    for _ in range((2 << 30) // len(block)):
                        if time.monotonic() > ende:
                            break
                        self.wfile.write(block)
                except OSError:
                    pass
                return
            if verhalten.get("ohne_laenge"):
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(daten)
                self.close_connection = True
                return
            self.send_header("Content-Length", str(len(daten) + nullen))
            self.end_headers()
            self.wfile.write(daten)
            block = bytes(min(nullen, 1 << 16))
            try:
                while nullen > 0:
                    n = min(nullen, len(block))
                    self.wfile.write(block[:n])
                    nullen -= n
            except OSError:
                pass

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Antwort)
    server.socket = kontext.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    return server


def bis_eof(datei):
    """Ends this process when `datei` reaches its end (its writer closed it or went away)."""

    def waechter():
        while datei.read(1 << 16):
            pass
        os._exit(0)

    threading.Thread(target=waechter, daemon=True).start()


def vorrat():
    kinder = {}  # pid -> the write end that keeps that server alive
    for zeile in sys.stdin:
        teile = zeile.rstrip("\n").split("\t")
        if teile[0] == "starten" and len(teile) == 4:
            try:
                server = server_machen(teile[1], teile[2], teile[3])
            except (OSError, ValueError) as e:
                print("fehler %s" % str(e).replace("\n", " "), flush=True)
                continue
            lesen, schreiben = os.pipe()
            pid = os.fork()
            if pid == 0:
                os.close(schreiben)
                for w in kinder.values():
                    os.close(w)
                bis_eof(os.fdopen(lesen, "rb"))
                try:
                    server.serve_forever()
                finally:
                    os._exit(0)
            os.close(lesen)
            server.socket.close()
            kinder[pid] = schreiben
            print("%d %d" % (server.server_address[1], pid), flush=True)
        elif teile[0] == "stoppen" and len(teile) == 2 and teile[1].isdigit() and int(teile[1]) in kinder:
            pid = int(teile[1])
            os.kill(pid, signal.SIGTERM)
            os.waitpid(pid, 0)
            os.close(kinder.pop(pid))
            print("ok", flush=True)
        else:
            print("fehler unbekannte Anfrage", flush=True)
    for pid, w in kinder.items():
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(w)


if sys.argv[1:] != ["--vorrat"]:
    sys.exit("update_server.py --vorrat")
vorrat()
