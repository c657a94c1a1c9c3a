#!/usr/bin/env python3
"""The release server of the updater's tests: HTTPS on 127.0.0.1 on a free port.

    update_server.py WWW ZERTIFIKAT SCHLUESSEL

Prints the port on the first line of standard output, then serves the files below WWW
("{HOST}" in JSON answers becomes its own address). It ends when its standard input closes,
so it never outlives the test or the simulator that started it.
"""
import http.server
import os
import ssl
import sys
import threading


def main():
    www = os.path.realpath(sys.argv[1])
    kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    kontext.load_cert_chain(sys.argv[2], sys.argv[3])

    class Antwort(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            pfad = os.path.realpath(os.path.join(www, self.path.split("?")[0].lstrip("/")))
            if not pfad.startswith(www + os.sep) or not os.path.isfile(pfad):
                self.send_error(404)
                return
            with open(pfad, "rb") as f:
                daten = f.read()
            json_antwort = pfad.endswith(".json") or "/api/" in self.path
            if json_antwort:
                daten = daten.replace(b"{HOST}", ("127.0.0.1:%d" % port).encode())
            self.send_response(200)
            self.send_header("Content-Type", "application/json" if json_antwort else "application/octet-stream")
            self.send_header("Content-Length", str(len(daten)))
            self.end_headers()
            self.wfile.write(daten)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Antwort)
    server.socket = kontext.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    print(port, flush=True)

    def waechter():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=waechter, daemon=True).start()
    server.serve_forever()


main()
