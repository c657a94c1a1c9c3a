#!/usr/bin/env python3
"""The live page of `kavolind-sim --web` in a real browser (Debian's Chromium through
chromium-driver and python3-selenium), one browser for all page tests, in order: the page shows
the desk; a profile is saved from Kavolind's menu through its alert with a typed name; the
screen is locked, shuffled and unlocked, the label appears and goes, the status line reports
the restore and every window is back; a tiling hotkey typed on the page moves the front window;
a display is unplugged and plugged in; the page's script replays to the same end state, its
menu included; the guided run plays to its end at 1400×1000 and 1024×768 with every window back,
the desk large, its bars to scale, the label readable and nothing cut; the clock runs between
states; the page says when the server has gone.
Screenshots in light and dark go to the folder given as the third argument.

    web_browser_test.py KAVOLIND-SIM SZENARIO BILDER-ORDNER
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SIM, SZENARIO, BILDER = sys.argv[1], sys.argv[2], sys.argv[3]
SEED = 1
# The waits below are for the browser and the program's own waits at 10x; a limit, not a pace.
FRIST = 90


class Seite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ordner = tempfile.mkdtemp(prefix="kavolind-web-test-")
        cls.home = os.path.join(cls.ordner, "home")
        cls.ausgabe = open(os.path.join(cls.ordner, "sim.log"), "w+")
        cls.sim = subprocess.Popen(
            [SIM, "--web", "0", "--szenario", SZENARIO, "--home", cls.home, "--seed", str(SEED)],
            stdout=cls.ausgabe, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        cls.adresse = None
        ende = time.monotonic() + FRIST
        while cls.adresse is None and time.monotonic() < ende and cls.sim.poll() is None:
            cls.ausgabe.seek(0)
            m = re.search(r"Kavolind im Browser: (http://127\.0\.0\.1:\d+/)", cls.ausgabe.read())
            if m:
                cls.adresse = m.group(1)
            else:
                time.sleep(0.05)
        if cls.adresse is None:
            cls.tearDownClass()
            raise RuntimeError("kavolind-sim --web nannte keine Adresse (Seed %d)" % SEED)
        o = webdriver.ChromeOptions()
        o.binary_location = "/usr/bin/chromium"
        for a in ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-quic", "--hide-scrollbars",
                  "--force-device-scale-factor=1", "--window-size=1500,1080",
                  "--user-data-dir=" + os.path.join(cls.ordner, "profil")]:
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")  # the sandbox refuses to run as root
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
        cls.browser.set_script_timeout(FRIST)
        cls.browser.get(cls.adresse)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "browser", None):
            cls.browser.quit()
        cls.sim.terminate()
        try:
            cls.sim.wait(30)
        except subprocess.TimeoutExpired:
            cls.sim.kill()
        cls.ausgabe.close()
        shutil.rmtree(cls.ordner, ignore_errors=True)

    # --- helpers ---
    def warte(self, bedingung, was):
        try:
            return WebDriverWait(self.browser, FRIST, poll_frequency=0.05).until(lambda b: bedingung())
        except Exception:
            self.fail("%s: nicht erreicht (Seed %d)\nStatus: %s\nProtokoll:\n%s" % (
                was, SEED, self.zustand().get("status"), "\n".join(self.zustand().get("protokoll", []))))

    def zustand(self):
        with urllib.request.urlopen(self.adresse + "zustand") as r:
            return json.loads(r.read())

    def befehl(self, zeile):
        """A command as the page sends it; the status and the answer."""
        return self.browser.execute_async_script(
            "const fertig = arguments[1];"
            "fetch('/befehl', {method:'POST', body:arguments[0]}).then(async r => fertig([r.status, await r.text()]));",
            zeile)

    def skript(self):
        return self.browser.execute_async_script(
            "const fertig = arguments[0]; fetch('/skript').then(r => r.text()).then(fertig);")

    def protokoll_hat(self, text):
        return lambda: any(text in z for z in self.zustand()["protokoll"])

    def klick(self, css):
        # The page redraws with every state; an element found a moment ago may be gone.
        for _ in range(20):
            try:
                self.browser.find_element(By.CSS_SELECTOR, css).click()
                return
            except StaleElementReferenceException:
                continue
        self.fail("%s: nicht klickbar (Seed %d)" % (css, SEED))

    def text(self, css):
        return self.browser.execute_script("const e = document.querySelector(arguments[0]); return e ? e.textContent : '';", css)

    def menue(self, *titel):
        self.klick("#statusitem")
        self.warte(lambda: self.browser.find_element(By.ID, "menue").is_displayed(), "Menü offen")
        for i, t in enumerate(titel):
            ebene = "#menue" if i == 0 else '.untermenue[data-tiefe="%d"]' % i
            e = self.warte(lambda: [x for x in self.browser.find_elements(By.CSS_SELECTOR, ebene + " .eintrag")
                                    if x.get_attribute("data-titel") == t], "Eintrag " + t)[0]
            if i + 1 < len(titel):
                ActionChains(self.browser).move_to_element(e).perform()
            else:
                e.click()

    def fenster(self):
        return {f["id"]: f for f in self.zustand()["zustand"]["windows"]}

    def bild(self, name):
        os.makedirs(BILDER, exist_ok=True)
        for schema in ("light", "dark"):
            self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                         {"features": [{"name": "prefers-color-scheme", "value": schema}]})
            self.browser.save_screenshot(os.path.join(BILDER, "%s-%s.png" % (name, "hell" if schema == "light" else "dunkel")))
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    # --- the tests, in order on one page ---
    def test_1_seite_zeigt_den_schreibtisch(self):
        self.warte(lambda: self.browser.find_element(By.TAG_NAME, "body").get_attribute("data-version"), "erster Zustand")
        z = self.zustand()["zustand"]
        displays = self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.display")
        self.assertEqual(len(displays), len([d for d in z["displays"] if d["online"]]))
        sichtbar = [f for f in z["windows"] if f["onscreen"] and not f["minimised"]]
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.fenster")), len(sichtbar))
        self.assertTrue(self.browser.find_element(By.ID, "statusitem").is_displayed())
        # the fault list offers exactly the script runner's table, the later additions too
        with urllib.request.urlopen(self.adresse + "stoerungen") as r:
            tabelle = [a["name"] for a in json.loads(r.read())]
        self.assertIn("spaces-neu-anordnen", tabelle)
        self.assertIn("bildschirmaufnahme", tabelle)
        self.warte(lambda: [o.get_attribute("value") for o in
                            self.browser.find_elements(By.CSS_SELECTOR, "#stoerung-wahl option")] == tabelle,
                   "Störungsliste")
        # the time runs ten times as fast from here on
        self.klick('[data-tempo="10"]')
        self.warte(lambda: self.zustand()["tempo"] == 10, "Tempo 10")
        self.warte(lambda: "an" in self.browser.find_element(By.CSS_SELECTOR, '[data-tempo="10"]').get_attribute("class"),
                   "Tempo-Knopf")

    def test_2_profil_mit_name_aus_dem_hinweis(self):
        self.menue("Profil speichern …")
        feld = self.warte(lambda: self.browser.find_element(By.ID, "alert-feld").is_displayed()
                          and self.browser.find_element(By.ID, "alert-feld"), "Hinweis mit Textfeld")
        self.assertIn("Profil", self.browser.find_element(By.ID, "alert-nachricht").text)
        self.bild("hinweis")
        feld.clear()
        feld.send_keys("Büro")
        self.browser.find_elements(By.CSS_SELECTOR, ".alert-knopf")[0].click()
        self.warte(self.protokoll_hat("Profil „Büro“ gespeichert"), "Profil gespeichert")
        self.warte(lambda: not self.browser.find_element(By.ID, "dialog-grund").is_displayed(), "Hinweis zu")
        # the profile is in the menu's submenu now
        self.menue("Profil wiederherstellen", "Büro")
        self.warte(self.protokoll_hat("Büro"), "Profil wiederhergestellt")

    def test_3_sperren_verwuerfeln_entsperren(self):
        self.klick('[data-befehl="sperren"]')
        self.warte(self.protokoll_hat("Gespeichert (Sperren)"), "Sichern beim Sperren")
        # the lock screen covers every awake display while locked
        self.warte(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#tisch .sperrbildschirm")) ==
                   len([d for d in self.zustand()["zustand"]["displays"] if d["online"] and not d["asleep"]]), "Sperrbildschirm")
        gesichert = self.fenster()
        # the night: an external display sleeps, macOS collects its windows and shuffles
        z = self.zustand()["zustand"]
        extern = [d for d in z["displays"] if d["online"] and not d["main"]][0]
        zeile = '.display-zeile[data-uuid="%s"]' % extern["uuid"]
        self.klick(zeile + ' button[data-befehl^="display-schlaf"]')
        self.warte(lambda: "(schläft)" in self.text(zeile), "Display schläft")
        self.klick("#verwuerfeln")
        self.warte(lambda: any(f["bounds"] != gesichert[i]["bounds"] or f["desktops"] != gesichert[i]["desktops"]
                               for i, f in self.fenster().items() if i in gesichert), "verwürfelt")
        self.klick(zeile + ' button[data-befehl^="display-wach"]')
        self.warte(lambda: "(schläft)" not in self.text(zeile), "Display wach")
        self.klick('[data-befehl="entsperren"]')
        self.warte(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.panel"), "Hinweis erscheint")
        self.bild("wiederherstellen")
        self.assertFalse(self.browser.find_elements(By.CSS_SELECTOR, "#tisch .sperrbildschirm"))
        self.warte(lambda: "Wiederhergestellt" in self.text("#statuszeile"),
                   "Statuszeile meldet das Ergebnis")
        self.warte(lambda: not self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.panel"), "Hinweis geht")
        # every window is back where the save put it (the simulator's own check, and by frame here)
        status, antwort = self.befehl("pruefe-zurueck")
        self.assertEqual(status, 200, antwort)
        jetzt = self.fenster()
        for i, f in gesichert.items():
            for k in ("x", "y", "w", "h"):
                self.assertLessEqual(abs(jetzt[i]["bounds"][k] - f["bounds"][k]), 3, (f["title"], k))
            self.assertEqual(jetzt[i]["desktops"], f["desktops"], f["title"])

    def test_4_tastenkuerzel_ordnet_das_vordere_fenster(self):
        vorher = self.fenster()
        self.klick("#tastatur")
        ActionChains(self.browser).key_down(Keys.CONTROL).key_down(Keys.ALT).send_keys(Keys.ARROW_LEFT) \
            .key_up(Keys.ALT).key_up(Keys.CONTROL).perform()
        self.warte(lambda: any(f["bounds"] != vorher[i]["bounds"] for i, f in self.fenster().items() if i in vorher),
                   "ein Fenster bewegt sich")
        z = self.zustand()["zustand"]
        bewegt = [f for f in z["windows"] if f["id"] in vorher and f["bounds"] != vorher[f["id"]]["bounds"]]
        self.assertEqual(len(bewegt), 1)
        f = bewegt[0]
        d = next(d for d in z["displays"] if d["online"] and d["bounds"]["x"] <= f["bounds"]["x"] < d["bounds"]["x"] + d["bounds"]["w"])
        # the left half of its display
        self.assertEqual(f["bounds"]["x"], d["bounds"]["x"])
        self.assertLessEqual(abs(f["bounds"]["w"] - d["bounds"]["w"] / 2), 2, f)

    def test_4b_control_pfeil_wechselt_die_arbeitsflaeche_unter_dem_zeiger(self):
        z = self.zustand()["zustand"]
        d = [d for d in z["displays"] if d["online"] and not d["main"] and len(d["desktops"]) > 1][0]
        ids = [s["id"] for s in d["desktops"]]
        rahmen = self.browser.find_element(By.CSS_SELECTOR, '#tisch g.display[data-uuid="%s"] > rect' % d["uuid"])
        ActionChains(self.browser).move_to_element(rahmen).perform()
        self.klick("#tastatur")
        taste = Keys.ARROW_RIGHT if ids.index(d["shown"]) + 1 < len(ids) else Keys.ARROW_LEFT
        ActionChains(self.browser).key_down(Keys.CONTROL).send_keys(taste).key_up(Keys.CONTROL).perform()
        ziel = ids[ids.index(d["shown"]) + (1 if taste == Keys.ARROW_RIGHT else -1)]
        self.warte(lambda: next(x for x in self.zustand()["zustand"]["displays"] if x["uuid"] == d["uuid"])["shown"] == ziel,
                   "Arbeitsfläche gewechselt auf " + d["name"])
        andere = {x["uuid"]: x["shown"] for x in z["displays"] if x["uuid"] != d["uuid"]}
        self.assertEqual({x["uuid"]: x["shown"] for x in self.zustand()["zustand"]["displays"] if x["uuid"] != d["uuid"]}, andere)

    def test_4c_fenster_an_der_titelleiste_beim_wechsel_mitgetragen(self):
        # a window on a display with a desktop beside the shown one, its title bar in front of
        # every other window (where the page puts it: the middle of the drawn bar)
        mitte = """
            const k = document.querySelector('#tisch g.fenster[data-id="' + arguments[0] + '"] rect.titelleiste');
            if (!k) return null;
            const r = k.getBoundingClientRect(), x = r.x + r.width / 2, y = r.y + r.height / 2;
            return document.elementFromPoint(x, y) === k ? [Math.round(x), Math.round(y)] : null;"""
        z = self.zustand()["zustand"]
        kandidaten = [(f, d) for f in z["windows"] if f["onscreen"] and not f["minimised"] and len(f["desktops"]) == 1
                      for d in z["displays"] if d["online"] and len(d["desktops"]) > 1 and f["desktops"][0] == d["shown"]
                      and d["bounds"]["x"] <= f["bounds"]["x"] < d["bounds"]["x"] + d["bounds"]["w"]
                      and d["bounds"]["y"] <= f["bounds"]["y"] < d["bounds"]["y"] + d["bounds"]["h"]
                      and self.browser.execute_script(mitte, f["id"])]
        self.assertTrue(kandidaten)
        f, d = kandidaten[0]
        x, y = self.browser.execute_script(mitte, f["id"])
        ids = [s["id"] for s in d["desktops"]]
        taste = Keys.ARROW_RIGHT if ids.index(d["shown"]) + 1 < len(ids) else Keys.ARROW_LEFT
        ziel = ids[ids.index(d["shown"]) + (1 if taste == Keys.ARROW_RIGHT else -1)]
        maus = ActionBuilder(self.browser)
        maus.pointer_action.move_to_location(x, y)
        maus.pointer_action.pointer_down()
        maus.pointer_action.move_to_location(x + 12, y + 8)
        maus.perform()
        self.warte(lambda: self.fenster()[f["id"]]["bounds"]["x"] != f["bounds"]["x"], "Fenster folgt der Maus")
        ActionChains(self.browser).key_down(Keys.CONTROL).send_keys(taste).key_up(Keys.CONTROL).perform()
        self.warte(lambda: self.fenster()[f["id"]]["desktops"] == [ziel], "Fenster mitgetragen")
        maus = ActionBuilder(self.browser)
        maus.pointer_action.move_to_location(x + 18, y + 12)
        maus.pointer_action.pointer_up()
        maus.perform()
        self.warte(lambda: "\nmaus-hoch " in self.skript(), "losgelassen")
        jetzt = self.zustand()["zustand"]
        self.assertEqual(next(x for x in jetzt["displays"] if x["uuid"] == d["uuid"])["shown"], ziel)
        self.assertEqual(self.fenster()[f["id"]]["desktops"], [ziel])
        skript = self.skript()
        for wort in ("maus-runter ", "maus-ziehen ", "taste ctrl+", "maus-hoch "):
            self.assertIn("\n" + wort, skript)
        self.assertLess(skript.rindex("maus-runter "), skript.rindex("taste ctrl+"))
        self.assertLess(skript.rindex("taste ctrl+"), skript.rindex("maus-hoch "))

    def test_5_display_ab_und_an(self):
        z = self.zustand()["zustand"]
        zweites = [d for d in z["displays"] if not d["main"]][0]
        zeile = '.display-zeile[data-uuid="%s"]' % zweites["uuid"]
        self.klick(zeile + ' button[data-befehl^="display-ab"]')
        self.warte(lambda: "(abgezogen)" in self.text(zeile), "abgezogen")
        self.warte(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.display")) == len(z["displays"]) - 1,
                   "ein Display weniger")
        self.klick(zeile + ' button[data-befehl^="display-an"]')
        self.warte(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.display")) == len(z["displays"]),
                   "wieder da")
        self.bild("schreibtisch")

    def test_6_fehler_der_seite_kommen_als_meldung(self):
        status, antwort = self.befehl("fliegen")
        self.assertEqual(status, 400)
        self.assertIn("unbekannter Befehl fliegen", antwort)

    def test_6b_hilfefenster_und_ueber(self):
        self.menue("Anleitung und Tastenkürzel …")
        self.warte(lambda: self.browser.find_element(By.ID, "hilfefenster").is_displayed(), "Hilfefenster")
        self.browser.switch_to.frame(self.browser.find_element(By.ID, "hilfe-rahmen"))
        try:
            # the program's own page, with its hotkey table
            self.warte(lambda: "Control" in self.browser.find_element(By.TAG_NAME, "body").text
                       or "⌃" in self.browser.find_element(By.TAG_NAME, "body").text, "Hilfeseite geladen")
        finally:
            self.browser.switch_to.default_content()
        self.bild("hilfe")
        self.klick("#hilfe-zu")
        self.warte(lambda: not self.browser.find_element(By.ID, "hilfefenster").is_displayed(), "Hilfefenster zu")
        titel = [e["titel"] for e in self.zustand()["zustand"]["programm"]["menue"] if e.get("titel", "").startswith("Über Kavolind")]
        self.menue(titel[0])
        self.warte(lambda: self.browser.find_element(By.ID, "ueberpanel").is_displayed(), "Über-Fenster")
        links = self.browser.find_elements(By.CSS_SELECTOR, "#ueberpanel a.ueber-link")
        self.assertTrue(links)
        links[0].click()
        self.warte(lambda: self.zustand()["zustand"]["programm"]["geoeffnet"], "Link geöffnet")
        self.klick("#ueber-zu")
        self.warte(lambda: not self.browser.find_element(By.ID, "ueberpanel").is_displayed(), "Über-Fenster zu")
        self.assertFalse(self.zustand()["zustand"]["fenster"]["ueber"]["offen"])

    def test_7_skript_der_seite_fuehrt_zum_selben_ende(self):
        link = self.browser.find_element(By.ID, "skript-laden")
        self.assertTrue(link.get_attribute("href").endswith("/skript"))
        # the menu opened once while a display is away (the program rebuilds it as it opens) and
        # not again after: the replay must open it at the same moment to end with the same menu
        z = self.zustand()["zustand"]
        zweites = [d for d in z["displays"] if not d["main"] and d["online"]][0]
        self.assertEqual(self.befehl("display-ab " + zweites["uuid"])[0], 200)
        self.warte(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.display")) == len(z["displays"]) - 1,
                   "ein Display weniger")
        self.warte(lambda: not self.zustand()["gedimmt"], "Kavolind ruht")
        self.klick("#statusitem")
        self.warte(lambda: self.browser.find_element(By.ID, "menue").is_displayed(), "Menü offen")
        self.klick("#statuszeile")
        self.assertEqual(self.befehl("display-an " + zweites["uuid"])[0], 200)
        self.warte(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.display")) == len(z["displays"]),
                   "wieder da")
        # let the program settle, then take the page's script and its state at the same moment
        self.warte(lambda: not self.zustand()["gedimmt"], "Kavolind ruht")
        skript = self.browser.execute_async_script(
            "const fertig = arguments[0]; fetch('/skript').then(r => r.text()).then(fertig);")
        live = self.zustand()["zustand"]
        for zeile in ("sperren", "entsperren", "taste ctrl+opt+left", "antwort \"Speichern\" \"Büro\"",
                      "menue \"Anleitung und Tastenkürzel …\""):
            self.assertIn("\n" + zeile + "\n", skript)
        datei = os.path.join(self.ordner, "seite.skript")
        with open(datei, "w") as f:
            f.write(skript)
        ende = os.path.join(self.ordner, "ende.json")
        r = subprocess.run([SIM, "--szenario", SZENARIO, "--home", os.path.join(self.ordner, "wieder"), "--seed", str(SEED),
                            "--skript", datei, "--zustand", ende], capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-2000:] + "\n" + skript)
        with open(ende) as f:
            wieder = json.load(f)

        def tisch(z):
            return ([(d["uuid"], d["online"], d["asleep"], d["main"]) for d in z["displays"]],
                    sorted((f["id"], f["app"], f["title"], tuple(round(f["bounds"][k]) for k in "xywh"), tuple(f["desktops"]),
                            f["minimised"]) for f in z["windows"]),
                    # the menu as the program built it last (opening it rebuilds the submenus); the
                    # replay's clock starts on another day, so times and dates are left out (also
                    # the time stamps in the names of the saved-layout history)
                    re.sub(r"\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}", "STEMPEL",
                           re.sub(r"\d{1,2}\.\d{1,2}\.\d{4}", "DATUM", re.sub(r"\b\d{1,2}:\d{2}\b", "ZEIT",
                                                                               json.dumps(z["programm"]["menue"], ensure_ascii=False)))))
        self.assertEqual(tisch(wieder), tisch(live), skript)

    def test_6c_menue_zeigt_die_tastenkuerzel(self):
        self.klick("#statusitem")
        self.warte(lambda: self.browser.find_element(By.ID, "menue").is_displayed(), "Menü offen")
        menue = self.zustand()["zustand"]["programm"]["menue"]
        # the submenu whose items have key equivalents
        ober = [e for e in menue if any(u.get("taste") for u in e.get("untermenue", []))]
        self.assertTrue(ober, menue)
        mit_taste = [u for u in ober[0]["untermenue"] if u.get("taste") and not u.get("versteckt")]
        eintrag = self.warte(lambda: [x for x in self.browser.find_elements(By.CSS_SELECTOR, "#menue .eintrag")
                                      if x.get_attribute("data-titel") == ober[0]["titel"]], "Untermenü")[0]
        ActionChains(self.browser).move_to_element(eintrag).perform()
        self.warte(lambda: self.browser.find_elements(By.CSS_SELECTOR, '.untermenue[data-tiefe="1"]'), "Untermenü offen")
        gezeigt = self.browser.execute_script(
            "return [...document.querySelectorAll('.untermenue[data-tiefe=\"1\"] .eintrag')].filter(e => e.querySelector('.menue-taste'))"
            ".map(e => [e.dataset.titel, e.querySelector('.menue-taste').textContent]);")
        self.assertEqual([t for t, _ in gezeigt], [e["titel"] for e in mit_taste])
        besondere = {"\uf700": "↑", "\uf701": "↓", "\uf702": "←", "\uf703": "→", "\r": "↩", "\x08": "⌫"}
        for (_, zeichen), e in zip(gezeigt, mit_taste):
            self.assertTrue(zeichen.endswith(besondere.get(e["taste"], e["taste"].upper())), (zeichen, e))
            self.assertRegex(zeichen, "^[⌃⌥⇧⌘]+")
        self.bild("menue")
        self.klick("#statuszeile")
        self.warte(lambda: not self.browser.find_element(By.ID, "menue").is_displayed(), "Menü zu")

    def test_6d_uhr_laeuft_zwischen_den_zustaenden(self):
        # the clock changes while no new state arrives
        lief = self.browser.execute_async_script("""
            const fertig = arguments[0], uhr = () => document.getElementById('uhr').textContent,
                  version = () => document.body.dataset.version;
            let t = uhr(), v = version(), ende = performance.now() + 20000;
            const schau = () => {
              if (version() !== v) { t = uhr(); v = version(); }
              else if (uhr() !== t) return fertig(true);
              if (performance.now() > ende) return fertig(false);
              setTimeout(schau, 20);
            };
            schau();""")
        self.assertTrue(lief, "die Uhr stand zwischen zwei Zuständen still")

    def vermessen(self):
        """What a newcomer sees, measured on the page as it is: the desk's share of the window,
        bars and names against the displays, labels and controls that do not fit."""
        return self.browser.execute_script("""
            const svg = document.getElementById('tisch'), r = svg.getBoundingClientRect();
            // the displays together against the picture's box: the desk drawn as large as fits
            let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
            for (const g of svg.querySelectorAll('g.display')) {
              const d = g.querySelector('rect').getBoundingClientRect();
              x0 = Math.min(x0, d.left); y0 = Math.min(y0, d.top); x1 = Math.max(x1, d.right); y1 = Math.max(y1, d.bottom);
            }
            const aus = {fuellt: Math.max((x1 - x0) / r.width, (y1 - y0) / r.height), unten: r.bottom / innerHeight,
                         breite: r.width / innerWidth, fehler: []};
            for (const g of svg.querySelectorAll('g.display')) {
              const d = g.querySelector('rect').getBoundingClientRect();
              const n = svg.querySelector('.display-name[data-uuid="' + g.dataset.uuid + '"]');
              if (!n) aus.fehler.push('kein Name: ' + g.dataset.name);
              else if (n.getBoundingClientRect().bottom > d.top + 1) aus.fehler.push('Name über dem Display: ' + n.textContent);
            }
            for (const k of svg.querySelectorAll('rect.titelleiste'))
              if (+k.getAttribute('height') > 28) aus.fehler.push('Titelleiste höher als 28 Punkte');
            for (const p of svg.querySelectorAll('g.panel foreignObject')) {
              const b = p.getBoundingClientRect(), inhalt = p.firstElementChild;
              if (b.width < 250) aus.fehler.push('Hinweis nur ' + Math.round(b.width) + ' Pixel breit');
              if (inhalt.scrollHeight > inhalt.clientHeight + 1) aus.fehler.push('Hinweis abgeschnitten');
            }
            for (const e of document.querySelectorAll('header button, main button, main input, main select')) {
              if (!e.offsetParent) continue;
              const b = e.getBoundingClientRect();
              if (e.scrollWidth > e.clientWidth + 1) aus.fehler.push('abgeschnitten: ' + (e.textContent || e.placeholder || e.id));
              if (b.right > innerWidth + 1) aus.fehler.push('ragt hinaus: ' + (e.textContent || e.placeholder || e.id));
            }
            if (document.documentElement.scrollWidth > innerWidth + 1) aus.fehler.push('Seite breiter als das Fenster');
            return aus;""")

    def test_8_vorfuehrung_bis_zum_ende(self):
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                     {"width": 1400, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
        try:
            self.browser.refresh()
            self.warte(lambda: self.browser.find_element(By.TAG_NAME, "body").get_attribute("data-version"), "Seite geladen")
            self.browser.execute_script("window.scrollTo(0, 0)")
            self.assertEqual(self.browser.find_element(By.ID, "fuehrung").get_attribute("data-schritt"), "angebot")
            self.assertTrue(self.browser.find_element(By.ID, "fuehrung-los").is_displayed())
            m = self.vermessen()
            self.bild("start-1400")
            self.assertEqual(m["fehler"], [])
            # as large as the box allows, and the whole desk in the window without scrolling
            self.assertGreater(m["fuellt"], 0.9, m)
            self.assertLessEqual(m["unten"], 1.0, m)
            gesichert = self.fenster()
            self.klick("#fuehrung-los")
            self.warte(lambda: self.browser.find_element(By.ID, "fuehrung").get_attribute("data-schritt") == "nacht", "die Nacht")
            # paused: the run holds after the night, before the last step
            entsperrt = self.skript().count("\nentsperren\n")
            self.klick("#fuehrung-pause")
            self.warte(lambda: self.browser.find_element(By.ID, "fuehrung").get_attribute("data-angehalten") == "ja", "Pause")
            self.assertEqual(self.browser.find_element(By.ID, "fuehrung").get_attribute("data-schritt"), "nacht")
            self.assertEqual(self.browser.find_element(By.ID, "fuehrung-pause").text, "Weiter")
            self.assertEqual(self.skript().count("\nentsperren\n"), entsperrt)
            self.klick("#fuehrung-pause")
            self.warte(lambda: self.browser.find_element(By.ID, "fuehrung").get_attribute("data-schritt") == "entsperren",
                       "der letzte Schritt")
            self.warte(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#tisch g.panel"), "Hinweis erscheint")
            m = self.vermessen()
            self.bild("fuehrung-hinweis")
            self.assertEqual(m["fehler"], [])
            self.assertEqual(self.browser.find_element(By.ID, "fuehrung-pause").text, "Pause")
            self.warte(lambda: self.browser.find_element(By.ID, "fuehrung").get_attribute("data-schritt") in ("ende", "fehler"),
                       "Ende der Vorführung")
            self.assertEqual(self.browser.find_element(By.ID, "fuehrung").get_attribute("data-schritt"), "ende",
                             self.text("#fuehrung-text"))
            self.bild("fuehrung-ende")
            status, antwort = self.befehl("pruefe-zurueck")
            self.assertEqual(status, 200, antwort)
            jetzt = self.fenster()
            for i, f in gesichert.items():
                self.assertEqual(jetzt[i]["desktops"], f["desktops"], f["title"])
            self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                         {"width": 1024, "height": 768, "deviceScaleFactor": 1, "mobile": False})
            self.warte(lambda: self.browser.execute_script("return innerWidth") == 1024, "1024 Pixel breit")
            self.browser.execute_script("window.scrollTo(0, 0)")
            m = self.vermessen()
            self.bild("ende-1024")
            self.assertEqual(m["fehler"], [])
            self.assertGreater(m["fuellt"], 0.9, m)
            self.assertLessEqual(m["unten"], 1.0, m)
        finally:
            self.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_9_verbindung_verloren(self):
        self.sim.terminate()
        self.assertEqual(self.sim.wait(30), 0)
        self.warte(lambda: self.browser.find_element(By.ID, "verbindung").is_displayed(), "Meldung")
        self.assertIn("Verbindung verloren", self.browser.find_element(By.ID, "verbindung").text)
        self.bild("verbindung-verloren")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
