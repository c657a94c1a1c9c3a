#!/usr/bin/env python3
"""`kavolind-sim --web` as a user runs it: Ctrl-C or a TERM signal ends it promptly even while
the page waits, a stream is open and a command waits for its answer; a second one on a port in
use says so and ends. Every wait here is a limit for the program's answer, not a pace.

    signal_test.py KAVOLIND-SIM SZENARIO
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

SIM, SZENARIO = sys.argv[1], sys.argv[2]
SEED = 1
FRIST = 90


class LiveProgramm(unittest.TestCase):
    def starten(self, port="0"):
        ordner = tempfile.mkdtemp(prefix="kavolind-signal-test-")
        self.addCleanup(shutil.rmtree, ordner, True)
        ausgabe = open(os.path.join(ordner, "sim.log"), "w+")
        self.addCleanup(ausgabe.close)
        sim = subprocess.Popen([SIM, "--web", port, "--szenario", SZENARIO, "--home", os.path.join(ordner, "home"),
                                "--seed", str(SEED)], stdout=ausgabe, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: sim.poll() is None and (sim.kill(), sim.wait()))
        ende = time.monotonic() + FRIST
        while time.monotonic() < ende and sim.poll() is None:
            ausgabe.seek(0)
            m = re.search(r"Kavolind im Browser: (http://127\.0\.0\.1:(\d+)/)", ausgabe.read())
            if m:
                return sim, m.group(1), int(m.group(2)), ausgabe
            time.sleep(0.05)
        ausgabe.seek(0)
        self.fail("kavolind-sim --web nannte keine Adresse (Seed %d):\n%s" % (SEED, ausgabe.read()[-2000:]))

    def test_signal_beendet_auch_waehrend_die_seite_wartet(self):
        for zeichen in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=zeichen.name):
                sim, adresse, _, ausgabe = self.starten()
                antworten = []

                def posten(zeile):
                    q = urllib.request.Request(adresse + "befehl", data=zeile.encode(), method="POST")
                    try:
                        with urllib.request.urlopen(q, timeout=FRIST) as r:
                            antworten.append((zeile, r.status))
                    except urllib.error.HTTPError as e:
                        antworten.append((zeile, e.code))
                    except OSError as e:
                        antworten.append((zeile, str(e)))

                strom = urllib.request.urlopen(adresse + "ereignisse", timeout=FRIST)
                self.addCleanup(strom.close)
                self.assertTrue(strom.readline().startswith(b"retry:"))
                wartet = threading.Thread(target=posten, args=("warte 59m",))
                wartet.start()
                # the page's state says when the wait is under way
                ende = time.monotonic() + FRIST
                while time.monotonic() < ende:
                    with urllib.request.urlopen(adresse + "zustand", timeout=FRIST) as r:
                        if json.loads(r.read()).get("warten_bis") is not None:
                            break
                    time.sleep(0.05)
                else:
                    self.fail("die Seite wartet nicht (Seed %d)" % SEED)
                sim.send_signal(zeichen)
                try:
                    code = sim.wait(FRIST)
                except subprocess.TimeoutExpired:
                    sim.kill()
                    ausgabe.seek(0)
                    self.fail("kavolind-sim endete nicht auf %s (Seed %d):\n%s" % (zeichen.name, SEED, ausgabe.read()[-2000:]))
                self.assertEqual(code, 0)
                wartet.join(FRIST)
                self.assertFalse(wartet.is_alive())
                self.assertEqual(len(antworten), 1, antworten)

    def test_zweiter_server_auf_belegtem_port(self):
        sim, adresse, port, _ = self.starten()
        r = subprocess.run([SIM, "--web", str(port), "--szenario", SZENARIO, "--home", tempfile.mkdtemp(prefix="kavolind-zwei-"),
                            "--seed", str(SEED)], capture_output=True, text=True, timeout=FRIST, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 2, r.stdout[-1000:] + r.stderr[-1000:])
        self.assertIn("Port %d ist nicht frei" % port, r.stderr)
        with urllib.request.urlopen(adresse + "zustand", timeout=FRIST) as a:
            self.assertEqual(a.status, 200)
        sim.terminate()
        self.assertEqual(sim.wait(FRIST), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
