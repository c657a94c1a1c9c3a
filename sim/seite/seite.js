"use strict";
const FARBEN = ["#4e79a7","#f28e2b","#e15759","#76b7b2","#59a14f","#edc948","#b07aa1","#ff9da7","#9c755f","#bab0ac"];
const NS = "http://www.w3.org/2000/svg";
let S = null;          // the last state from the server
let K = 1;             // points per pixel of the desk's picture
let menueOffen = false;
let zug = null;        // a window being dragged by its title bar
let alertNummer = 0;
let zeigerHier = null;   // the desk point under the mouse (global coordinates)
let zeigerGesendet = null;
const $ = id => document.getElementById(id);

// A script argument: quoted; the script language has no escape for a quote sign.
function q(t) { return '"' + String(t).replace(/"/g, "'") + '"'; }

async function befehl(zeile) {
  $("meldung").textContent = "";
  // The guided run's arrows stay until the user does something of their own.
  if (!fuehrung && pfade.length) { pfade = []; if (S) zeichne(); }
  try {
    const r = await fetch("/befehl", {method:"POST", headers:{"Content-Type":"text/plain;charset=utf-8"}, body:zeile});
    const t = (await r.text()).trim();
    if (!r.ok) { $("meldung").textContent = "✗ " + zeile + ": " + t; return false; }
    return true;
  } catch (e) { $("meldung").textContent = "✗ keine Verbindung"; return false; }
}

function el(name, attrs, text) {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

// --- the desk ---
// The Mac's own sizes in points: the menu bar and a window's title bar. They are drawn to scale;
// texts keep a readable size in pixels (K points per pixel) and go where they cover nothing.
const MENUELEISTE = 24;
const TITELLEISTE = 28;
let pfade = [];          // the guided run's arrows: where each window was, where it went
function zeichne() {
  const z = S.zustand, svg = $("tisch");
  const ds = z.displays.filter(d => d.online);
  if (!ds.length) { svg.replaceChildren(); return; }
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const d of ds) { x0 = Math.min(x0, d.bounds.x); y0 = Math.min(y0, d.bounds.y);
    x1 = Math.max(x1, d.bounds.x + d.bounds.w); y1 = Math.max(y1, d.bounds.y + d.bounds.h); }
  // The largest scale at which the desk, the names above the displays and the desktops' row
  // below them fit the picture's box.
  // The box: the whole width, and as tall as the desk drawn that wide, but no taller than what is
  // left of the window under the header and the guide.
  const bw = Math.max(300, svg.clientWidth || 1000);
  const frei = innerHeight - svg.getBoundingClientRect().top - window.scrollY - 16;
  const bh = Math.max(300, Math.min(frei, (y1 - y0) * (bw - 24) / (x1 - x0) + 24 + 24 + 70));
  svg.style.height = Math.round(bh) + "px";
  K = Math.max((x1 - x0) / (bw - 24), (y1 - y0) / (bh - 24 - 24 - 70));
  // The picture's box in points, the desk in its middle: one point is the same size across and
  // down, whatever the box's shape.
  const oben = 24 * K, unten = 70 * K, breite = bw * K, hoehe = bh * K;
  const vx = (x0 + x1) / 2 - breite / 2, vy = y0 - oben - (hoehe - (y1 - y0 + oben + unten)) / 2;
  svg.setAttribute("viewBox", `${vx} ${vy} ${breite} ${hoehe}`);
  const defs = el("defs");
  const spitze = el("marker", {id:"spitze", viewBox:"0 0 10 10", refX:9, refY:5, markerWidth:7, markerHeight:7,
    orient:"auto-start-reverse"});
  spitze.append(el("path", {d:"M0,0 L10,5 L0,10 z", fill:"#ffd60a", stroke:"#222", "stroke-width":1}));
  defs.append(spitze);
  const teile = [defs];
  const vorn = z.windows.find(f => f.onscreen && !f.minimised);
  for (const d of ds) {
    const g = el("g", {"class":"display", "data-uuid":d.uuid || "", "data-name":d.name});
    const b = d.bounds, grau = d.asleep;
    g.append(el("rect", {x:b.x, y:b.y, width:b.w, height:b.h, fill: grau ? "#777" : "#5b7fa6",
      stroke:"#222", "stroke-width":2 * K, opacity: grau ? .45 : 1}));
    // the windows of the shown desktop, back to front
    if (!grau) {
      const hier = z.windows.filter(f => f.onscreen && !f.minimised && auf(d, f)).reverse();
      for (const f of hier) g.append(fenster(f, f === vorn));
    }
    // the menu bar at its size; the display's name above the display
    g.append(el("rect", {x:b.x, y:b.y, width:b.w, height:MENUELEISTE, fill:"rgba(240,240,240,.93)", opacity: grau ? .5 : 1}));

    if (d.main) {
      g.append(el("rect", {x:b.x + b.w * .3, y:b.y + b.h - 64, width:b.w * .4, height:58, rx:14,
        fill:"rgba(255,255,255,.45)", stroke:"rgba(0,0,0,.2)"}));
    }
    if (grau) g.append(el("text", {x:b.x + b.w / 2, y:b.y + b.h / 2, "text-anchor":"middle", "font-size":20 * K, fill:"#eee"}, "schläft"));
    // locked: the lock screen covers the display
    if (S.gesperrt && !grau) {
      g.append(el("rect", {x:b.x, y:b.y, width:b.w, height:b.h, fill:"#1c2733", opacity:.9, "class":"sperrbildschirm"}));
      g.append(el("text", {x:b.x + b.w / 2, y:b.y + b.h / 2, "text-anchor":"middle", "font-size":18 * K, fill:"#fff"},
        "🔒 Gesperrt"));
    }
    // Mission Control's row: the desktops, the shown one marked
    const n = d.desktops.length, w = Math.min(60 * K, (b.w - 20) / Math.max(n, 1) - 10);
    d.desktops.forEach((s, i) => {
      const x = b.x + 10 + i * (w + 10), y = y1 + 10 * K;
      const r = el("rect", {x, y, width:w, height:w * b.h / b.w, rx:3 * K, "class":"desktop", "data-id":s.id,
        fill: s.id === d.shown ? "#0a64d8" : "#8e9aa8", stroke: s.id === d.shown ? "#fff" : "none", "stroke-width":2 * K,
        style:"cursor:pointer"});
      r.addEventListener("click", () => befehl(`zeige ${d.uuid} ${s.id}`));
      g.append(r);
      g.append(el("text", {x:x + 3 * K, y:y + 11 * K, "font-size":10 * K, fill:"#fff", "pointer-events":"none"},
        (i + 1) + (s.fullscreen ? " ⤢" : "")));
    });
    teile.push(g);
  }
  // The displays' names above them, over everything else (a display higher up beside one would
  // cover its name), with a halo in the desk's colour.
  const namen = el("g", {"class":"namen"});
  for (const d of ds)
    namen.append(el("text", {x:d.bounds.x, y:d.bounds.y - 7 * K, "font-size":13 * K, "font-weight":"bold", fill:"currentColor",
      stroke:"var(--schreibtisch)", "stroke-width":4 * K, "paint-order":"stroke", "class":"display-name", "data-uuid":d.uuid || ""},
      d.name + (d.main ? " (Haupt)" : "")));
  teile.push(namen);
  // Labels over everything, readable: drawn at least about 300 pixels wide, kept on the desk.
  for (const d of ds) for (const p of (z.panels || []).filter(p => p.display === d.id)) teile.push(panel(p, d));
  if (pfade.length) {
    const g = el("g", {"class":"pfade"});
    for (const p of pfade)
      g.append(el("line", {x1:p.von.x, y1:p.von.y, x2:p.nach.x, y2:p.nach.y, stroke:"#ffd60a", "stroke-width":3 * K,
        "stroke-dasharray":`${8 * K} ${5 * K}`, "marker-end":"url(#spitze)", "class":"pfad"}));
    teile.push(g);
  }
  svg.replaceChildren(...teile);
}

function auf(d, f) {
  const c = f.bounds.x + f.bounds.w / 2, m = f.bounds.y + Math.min(f.bounds.h, 30) / 2;
  const b = d.bounds;
  return c >= b.x && c < b.x + b.w && m >= b.y && m < b.y + b.h;
}

function fenster(f, vorn) {
  const b = f.bounds, farbe = FARBEN[Math.abs(f.pid) % 10];
  const g = el("g", {"class":"fenster" + (vorn ? " vorn" : ""), "data-id":f.id, "data-titel":f.title || ""});
  g.append(el("rect", {x:b.x, y:b.y, width:b.w, height:b.h, rx:Math.min(10, 3 * K), fill:farbe, "fill-opacity":.9,
    stroke: vorn ? "#ffd60a" : "#222", "stroke-width": vorn ? 3 * K : K}));
  const h = Math.min(b.h, TITELLEISTE);
  const kopf = el("rect", {x:b.x, y:b.y, width:b.w, height:h, fill:"rgba(255,255,255,.85)", "class":"titelleiste",
    style:"cursor:grab"});
  kopf.addEventListener("pointerdown", ev => ziehenBeginnt(ev, f));
  g.append(kopf);
  const clip = "c" + f.id;
  const cp = el("clipPath", {id:clip});
  cp.append(el("rect", {x:b.x, y:b.y, width:b.w - 4 * K, height:b.h}));
  g.append(cp);
  // The title in the bar when it fits there, else just under it, inside the window.
  const schrift = 11 * K, y = schrift < h ? b.y + h / 2 + schrift * .35 : b.y + h + schrift;
  g.append(el("text", {x:b.x + 5 * K, y, "font-size":schrift, fill:"#111", "pointer-events":"none", "font-weight":vorn ? "bold" : "normal",
    "clip-path":`url(#${clip})`}, (f.app || "?") + " – " + (f.title || "")));
  g.append(el("title", {}, `${f.app} – ${f.title} (Fenster ${f.id}${vorn ? ", vorn" : ""}) ${b.x},${b.y} ${b.w}×${b.h}`));
  return g;
}

// The label: its frame is small on a large desk, so it is drawn scaled up around its middle
// (never cut: the text wraps), and kept within its display.
function panel(p, d) {
  const b = p.frame, s = Math.max(1, 300 * K / b.w), w = b.w * s, h = Math.max(b.h * s, 96 * K);
  const x = Math.min(Math.max(b.x + b.w / 2 - w / 2, d.bounds.x), d.bounds.x + d.bounds.w - w);
  const y = Math.min(Math.max(b.y + b.h / 2 - h / 2, d.bounds.y), d.bounds.y + d.bounds.h - h);
  const g = el("g", {"class":"panel"});
  const fo = el("foreignObject", {x, y, width:w, height:h});
  const box = document.createElement("div");
  box.style.cssText = `box-sizing:border-box;width:${w}px;height:${h}px;padding:${10 * K}px ${14 * K}px;border-radius:${12 * K}px;` +
    `background:rgba(43,43,46,.95);color:#fff;font:${12 * K}px/1.3 system-ui,sans-serif;overflow:hidden;display:flex;flex-direction:column;gap:${4 * K}px`;
  const t = document.createElement("div");
  t.className = "panel-titel"; t.textContent = p.title; t.style.fontWeight = "bold"; t.style.fontSize = (13 * K) + "px";
  const x2 = document.createElement("div");
  x2.className = "panel-text"; x2.textContent = p.text; x2.style.color = "#ddd";
  const balken = document.createElement("div");
  balken.style.cssText = `margin-top:auto;height:${8 * K}px;border-radius:${4 * K}px;background:#555;overflow:hidden`;
  if (Array.isArray(p.progress) && p.progress[1] > 0) {
    const f = document.createElement("div");
    f.className = "panel-balken";
    f.style.cssText = `height:100%;width:${100 * Math.min(1, p.progress[0] / p.progress[1])}%;background:#4e9af1`;
    balken.append(f);
  }
  box.append(t, x2, balken);
  fo.append(box);
  g.append(fo);
  return g;
}

// Dragging a window by its title bar: the page's mouse is the simulated user's mouse. Press,
// drag and release go out as script commands, one after the other, so a desktop switch during
// the drag carries the window as on a Mac and a script replays the same. Moves are coalesced:
// at most one is under way, the latest place follows it.
function punkt(ev) {
  const svg = $("tisch"), p = svg.createSVGPoint();
  p.x = ev.clientX; p.y = ev.clientY;
  return p.matrixTransform(svg.getScreenCTM().inverse());
}
// A press low in the title bar goes to the Mac a little higher (at most its bar's height), and
// the whole drag with it.
const ort = (p, dy = 0) => `${Math.round(p.x)} ${Math.round(p.y - dy)}`;
let mausKette = Promise.resolve();
function mausBefehl(zeile) { mausKette = mausKette.then(() => befehl(zeile)); return mausKette; }
let zugZiel = null, zugUnterwegs = false;
function zugSenden() {
  if (zugUnterwegs || !zugZiel || !zug) return;
  const z = zugZiel; zugZiel = null; zugUnterwegs = true;
  mausBefehl("maus-ziehen " + z).then(() => { zugUnterwegs = false; zugSenden(); });
}
function ziehenBeginnt(ev, f) {
  ev.preventDefault();
  const p = punkt(ev);
  const dy = Math.max(0, Math.round(p.y) - (f.bounds.y + TITELLEISTE - 2));
  zug = {f, dy, letzter:ort(p, dy)};
  $("tisch").setPointerCapture(ev.pointerId);
  // Keys typed while the window is held go to the Mac (Control+Arrow carries it along).
  $("tastatur").focus({preventScroll:true});
  mausBefehl("maus-runter " + zug.letzter);
}
$("tisch").addEventListener("pointermove", ev => {
  const p = punkt(ev);
  zeigerHier = ort(p);
  if (!zug) return;
  const hier = ort(p, zug.dy);
  if (hier === zug.letzter) return;
  zug.letzter = hier; zugZiel = hier; zeigerGesendet = zeigerHier;
  zugSenden();
});
$("tisch").addEventListener("pointerup", ev => {
  if (!zug) return;
  const z = zug, p = ort(punkt(ev), z.dy);
  zug = null; zugZiel = null; zeigerGesendet = ort(punkt(ev));
  if (p !== z.letzter) mausBefehl("maus-ziehen " + p);
  mausBefehl("maus-hoch " + p);
});

// --- the status item and its menu ---
function menueZeigen() {
  const m = $("menue");
  const liste = (S.zustand.programm && S.zustand.programm.menue) || [];
  const knopf = $("statusitem").getBoundingClientRect();
  m.replaceChildren(...baueMenue(liste, []));
  m.style.left = knopf.left + "px"; m.style.top = (knopf.bottom + 2) + "px";
  m.classList.remove("versteckt");
  $("statusitem").classList.add("offen");
  menueOffen = true;
}
function menueZu() {
  $("menue").classList.add("versteckt");
  document.querySelectorAll(".untermenue").forEach(u => u.remove());
  $("statusitem").classList.remove("offen");
  menueOffen = false;
}
function baueMenue(liste, pfad) {
  const teile = [];
  for (const e of liste) {
    if (e.trenner) { teile.push(Object.assign(document.createElement("div"), {className:"trenner"})); continue; }
    if (e.versteckt) continue;
    const d = document.createElement("div");
    const an = e.an && (e.aktion || e.untermenue);
    d.className = "eintrag " + (an ? "an" : "aus");
    d.setAttribute("role", "menuitem");
    d.dataset.titel = e.titel;
    if (e.haken) d.append(Object.assign(document.createElement("span"), {className:"haken", textContent:"✓"}));
    d.append(document.createTextNode(e.titel));
    if (e.taste) d.append(Object.assign(document.createElement("span"), {className:"menue-taste", textContent:tastenZeichen(e.taste, e.maske)}));
    if (e.untermenue) {
      d.classList.add("hat-pfeil");
      d.append(Object.assign(document.createElement("span"), {className:"pfeil", textContent:"▸"}));
      d.addEventListener("mouseenter", () => {
        document.querySelectorAll(".untermenue").forEach(u => { if (+u.dataset.tiefe > pfad.length) u.remove(); });
        const u = document.createElement("div");
        u.className = "untermenue"; u.dataset.tiefe = pfad.length + 1;
        u.append(...baueMenue(e.untermenue, [...pfad, e.titel]));
        const r = d.getBoundingClientRect();
        u.style.left = (r.right - 4) + "px"; u.style.top = (r.top - 4) + "px";
        document.body.append(u);
      });
    } else {
      d.addEventListener("mouseenter", () =>
        document.querySelectorAll(".untermenue").forEach(u => { if (+u.dataset.tiefe > pfad.length) u.remove(); }));
      if (an) d.addEventListener("click", ev => {
        ev.stopPropagation();
        menueZu();
        befehl("menue " + [...pfad, e.titel].map(q).join(" "));
      });
    }
    teile.push(d);
  }
  return teile;
}
// A key equivalent as a Mac's menu shows it: ⌃⌥⇧⌘ and the key.
const SONDERTASTEN = {"\uF700":"↑", "\uF701":"↓", "\uF702":"←", "\uF703":"→", "\r":"↩", "\t":"⇥", "\u001b":"⎋",
  "\u0008":"⌫", "\u007f":"⌫", " ":"Leertaste"};
function tastenZeichen(taste, maske) {
  const m = Number(maske) || 0;
  const k = SONDERTASTEN[taste] || taste.toUpperCase();
  // a capital letter without a mask means Shift, as in AppKit
  const shift = (m & (1 << 17)) || (!m && taste !== taste.toLowerCase());
  return ((m & (1 << 18)) ? "⌃" : "") + ((m & (1 << 19)) ? "⌥" : "") + (shift ? "⇧" : "") +
    ((m & (1 << 20)) || !m ? "⌘" : "") + k;
}
$("statusitem").addEventListener("click", async ev => {
  ev.stopPropagation();
  if (menueOffen) { menueZu(); return; }
  // The delegate builds the submenus when the menu opens: open it in the simulation first.
  await befehl("menue-zeigen");
  const z = await (await fetch("/zustand")).json();
  if (!S || z.version >= S.version) zeigen(z);
  menueZeigen();
});
document.addEventListener("click", ev => {
  if (menueOffen && !ev.target.closest("#menue, .untermenue")) menueZu();
});

// --- alerts ---
function alertZeigen() {
  const a = S.alert;
  if (!a) { $("dialog-grund").classList.add("versteckt"); alertNummer = 0; return; }
  if (alertNummer === a.nummer) return;
  alertNummer = a.nummer;
  $("alert-nachricht").textContent = a.nachricht;
  $("alert-info").textContent = a.info;
  const feld = $("alert-feld");
  feld.classList.toggle("versteckt", !a.feld);
  feld.value = a.feld ? a.feld.wert : "";
  feld.placeholder = a.feld ? a.feld.platzhalter : "";
  $("alert-liste").replaceChildren(...((a.feld && a.feld.eintraege) || []).map(t => Object.assign(document.createElement("option"), {value:t})));
  $("alert-knoepfe").replaceChildren(...a.knoepfe.map(k => {
    const b = document.createElement("button");
    b.textContent = k; b.className = "alert-knopf";
    b.addEventListener("click", () => {
      $("dialog-grund").classList.add("versteckt");
      befehl("antwort " + q(k) + (a.feld ? " " + q(feld.value) : ""));
    });
    return b;
  }));
  $("dialog-grund").classList.remove("versteckt");
  if (a.feld) feld.focus();
}
$("alert-feld").addEventListener("keydown", ev => {
  if (ev.key === "Enter") { ev.preventDefault(); const k = document.querySelector(".alert-knopf"); if (k) k.click(); }
});

// --- help window and about panel ---
let hilfeVersion = -1;
function fensterZeigen() {
  const pf = S.zustand.fenster || {};
  const hilfe = (pf.fenster || []).find(f => f.sichtbar);
  $("hilfefenster").classList.toggle("versteckt", !hilfe);
  if (hilfe) {
    $("hilfe-titel").textContent = hilfe.titel;
    if (hilfeVersion !== hilfe.seiten_geladen) { hilfeVersion = hilfe.seiten_geladen; $("hilfe-rahmen").src = "/hilfe?v=" + S.version; }
  } else hilfeVersion = -1;
  const u = pf.ueber;
  $("ueberpanel").classList.toggle("versteckt", !(u && u.offen));
  if (u && u.offen) {
    const teile = [];
    for (const [schluessel, wert] of Object.entries(u.optionen || {})) {
      const p = document.createElement("p");
      if (typeof wert === "string") p.textContent = wert;
      else for (const seg of wert) {
        if (seg.link) {
          const a = document.createElement("a");
          a.href = "#"; a.textContent = seg.text; a.className = "ueber-link";
          a.addEventListener("click", ev => { ev.preventDefault(); befehl("klick-link " + q(seg.text)); });
          p.append(a);
        } else p.append(document.createTextNode(seg.text));
      }
      p.dataset.schluessel = schluessel;
      teile.push(p);
    }
    $("ueber-inhalt").replaceChildren(...teile);
  }
}

// --- the side panel ---
function seite() {
  const z = S.zustand;
  $("displays").replaceChildren(...z.displays.map(d => {
    const r = document.createElement("div");
    r.className = "display-zeile"; r.dataset.uuid = d.uuid || "";
    const n = document.createElement("b");
    n.textContent = d.name + (d.online ? (d.asleep ? " (schläft)" : "") : " (abgezogen)");
    r.append(n);
    const k = (t, c) => { const b = document.createElement("button"); b.textContent = t; b.dataset.befehl = c; return b; };
    if (d.online) r.append(k(d.asleep ? "Wecken" : "Schlafen", (d.asleep ? "display-wach " : "display-schlaf ") + d.uuid));
    r.append(k(d.online ? "Abziehen" : "Anstecken", (d.online ? "display-ab " : "display-an ") + d.uuid));
    return r;
  }));
  const wahl = $("app-wahl"), alt = wahl.value;
  wahl.replaceChildren(...S.apps.map(a => Object.assign(document.createElement("option"),
    {value:a.bundle, textContent:a.name + (a.laeuft ? "" : " (beendet)")})));
  if (alt) wahl.value = alt;
  const weg = z.windows.filter(f => f.minimised || !f.onscreen);
  $("unsichtbar").replaceChildren(...weg.map(f => Object.assign(document.createElement("li"),
    {textContent:`${f.app} – ${f.title || "?"} (${f.minimised ? "minimiert" : "verdeckt oder auf einer anderen Arbeitsfläche"})`})));
  // The label's texts, readable beside the picture drawn to scale.
  const namen = Object.fromEntries(z.displays.map(d => [d.id, d.name]));
  $("hinweise").replaceChildren(...(z.panels || []).map(p => {
    const li = document.createElement("li");
    li.className = "hinweis";
    const bar = Array.isArray(p.progress) ? ` (${p.progress[0]} von ${p.progress[1]})` : "";
    li.textContent = `Hinweis auf ${namen[p.display] || "?"}: ${p.title} – ${p.text}${bar}`;
    return li;
  }));
  $("protokoll").textContent = S.protokoll.join("\n");
  $("protokoll").scrollTop = 1e9;
  $("statuszeile").textContent = S.status;
  $("statuszeile").title = S.status;
  $("statusitem").classList.toggle("gedimmt", !!S.gedimmt);
  glyphe(S.glyphe);
  $("statusitem").classList.toggle("versteckt", !S.statusitem);
  uhrBasis = {zeit:S.zeit, tempo:S.tempo || 0, t:performance.now()};
  uhrZeigen();
  // After the program quit it can be opened again, as from the Finder.
  $("neustart").classList.toggle("versteckt", !(S.zustand.programm && S.zustand.programm.beendet));
  document.querySelectorAll("[data-tempo]").forEach(b => b.classList.toggle("an", +b.dataset.tempo === S.tempo));
}

// The clock runs on between states (a state comes only when something changed): from the last
// state's time at the state's pace, until the connection is lost.
let uhrBasis = null, verbunden = true;
function uhrZeigen() {
  if (!uhrBasis) return;
  const lauf = verbunden ? (performance.now() - uhrBasis.t) / 1000 * uhrBasis.tempo : 0;
  const s = Math.floor(uhrBasis.zeit + lauf), h = Math.floor(s / 3600) % 24, m = Math.floor(s / 60) % 60;
  $("uhr").textContent = `${h}:${String(m).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}
setInterval(uhrZeigen, 250);

// The program's own glyph in the status item, in the menu bar's text colour.
let glypheText = null;
function glyphe(g) {
  const k = $("statusitem");
  if (!g) { if (glypheText !== null) { k.textContent = "▦"; glypheText = null; } return; }
  const farbe = getComputedStyle(document.body).color.match(/\d+/g).map(Number);
  if (g.alpha + farbe === glypheText) return;
  glypheText = g.alpha + farbe;
  const c = document.createElement("canvas");
  c.width = g.breite; c.height = g.hoehe;
  c.style.width = "18px"; c.style.height = (18 * g.hoehe / g.breite) + "px"; c.style.verticalAlign = "middle";
  const ctx = c.getContext("2d"), bild = ctx.createImageData(g.breite, g.hoehe), a = atob(g.alpha);
  for (let i = 0; i < a.length; i++) {
    bild.data.set([farbe[0], farbe[1], farbe[2], a.charCodeAt(i)], i * 4);
  }
  ctx.putImageData(bild, 0, 0);
  k.replaceChildren(c);
}

function zeigen(neu) {
  S = neu;
  // Also during a drag: the held window is drawn where the simulated Mac has it.
  zeichne();
  seite();
  alertZeigen();
  fensterZeigen();
  document.body.dataset.version = S.version;
}

document.addEventListener("click", ev => {
  const b = ev.target.closest("[data-befehl]");
  if (b) befehl(b.dataset.befehl);
  const t = ev.target.closest("[data-tempo]");
  if (t) fetch("/tempo", {method:"POST", body:t.dataset.tempo});
});
$("hilfe-zu").addEventListener("click", () => befehl("fenster-zu " + q($("hilfe-titel").textContent)));
$("ueber-zu").addEventListener("click", () => befehl("ueber-zu"));
$("verwuerfeln").addEventListener("click", () => befehl("verwuerfeln " + Math.floor(Math.random() * 1000)));
$("app-ende").addEventListener("click", () => befehl("app-ende " + $("app-wahl").value));
$("app-start").addEventListener("click", () => befehl("app-start " + $("app-wahl").value));
$("kavolind-start").addEventListener("click", () => befehl("kavolind-start"));
$("fenster-neu").addEventListener("click", () => {
  const d = S.zustand.displays.find(d => d.main) || S.zustand.displays[0];
  const x = d.bounds.x + 80 + Math.floor(Math.random() * 200), y = d.bounds.y + 80 + Math.floor(Math.random() * 120);
  befehl(`fenster-neu ${$("app-wahl").value} ${q($("fenster-titel").value || "Ohne Titel")} ${x} ${y} 700 450`);
});
// The faults come from the server's table, the one the script runner knows.
fetch("/stoerungen").then(r => r.json()).then(l => {
  $("stoerung-wahl").replaceChildren(...l.map(a => Object.assign(document.createElement("option"), {value:a.name, textContent:a.name, title:a.wert})));
  const hinweis = () => { const a = l.find(a => a.name === $("stoerung-wahl").value); if (a) $("stoerung-wert").placeholder = a.wert; };
  $("stoerung-wahl").addEventListener("change", hinweis);
  hinweis();
}).catch(() => {});
$("stoerung-los").addEventListener("click", () => {
  const w = $("stoerung-wert").value.trim();
  befehl("stoerung " + $("stoerung-wahl").value + (w ? " " + q(w) : ""));
});

// Keys typed on the keyboard area go to the simulated keyboard.
const TASTEN = {ArrowLeft:"left", ArrowRight:"right", ArrowUp:"up", ArrowDown:"down", Enter:"return", Tab:"tab",
  Space:"space", Escape:"escape", Backspace:"delete"};
function tastenName(ev) {
  let k = TASTEN[ev.code];
  if (!k && /^Key[A-Z]$/.test(ev.code)) k = ev.code.slice(3).toLowerCase();
  if (!k && /^Digit[0-9]$/.test(ev.code)) k = ev.code.slice(5);
  if (!k && /^F([1-9]|1[0-2])$/.test(ev.code)) k = ev.code.toLowerCase();
  if (!k) return null;
  const mods = [];
  if (ev.ctrlKey) mods.push("ctrl");
  if (ev.altKey) mods.push("opt");
  if (ev.metaKey) mods.push("cmd");
  if (ev.shiftKey) mods.push("shift");
  return [...mods, k].join("+");
}
$("tastatur").addEventListener("keydown", async ev => {
  const t = tastenName(ev);
  if (!t) return;
  ev.preventDefault();
  // The simulated pointer follows the mouse's last place on the desk before a key acts (during
  // a drag the mouse commands have moved it already); keys wait for the mouse commands before.
  if (!zug && zeigerHier && zeigerHier !== zeigerGesendet) { zeigerGesendet = zeigerHier; mausBefehl("zeiger " + zeigerHier); }
  mausBefehl("taste " + t);
});

// --- the guided run ---
// The demo's story, one caption per step, carried out on this desk through the same commands as
// the buttons: lock (Kavolind saves), the night (a display sleeps, macOS shuffles), unlock
// (Kavolind restores; arrows show each moved window's way). Pausable between steps; after it,
// the desk is the user's.
let fuehrung = null;   // {schritt, pause, weiter}
const sekunden = n => new Promise(r => setTimeout(r, n * 1000));
async function bis(bedingung, frist, was) {
  const ende = performance.now() + frist * 1000;
  while (!(S && bedingung())) {
    if (performance.now() > ende) throw new Error(was + " kam nicht");
    await sekunden(.1);
  }
}
// A log line with the text that was not there before `alt` (a set of the lines then).
const neueZeile = (alt, t) => S.protokoll.some(z => !alt.has(z) && z.includes(t));
const mitten = () => Object.fromEntries(S.zustand.windows.filter(f => f.onscreen && !f.minimised)
  .map(f => [f.id, {x:f.bounds.x + f.bounds.w / 2, y:f.bounds.y + Math.min(f.bounds.h, 60) / 2, b:JSON.stringify(f.bounds)}]));
function fuehrungText(html, schritt) {
  $("fuehrung-text").innerHTML = html;
  $("fuehrung").dataset.schritt = schritt;
  tischHoehe();
}
async function fuehrungPause() {
  if (fuehrung && fuehrung.pause) $("fuehrung").dataset.angehalten = "ja";
  while (fuehrung && fuehrung.pause) await sekunden(.1);
  delete $("fuehrung").dataset.angehalten;
  if (!fuehrung) throw new Error("abgebrochen");
}
async function muss(zeile) { if (!(await befehl(zeile))) throw new Error(zeile); }
const SCHRITTE = [
  {name:"sperren", tempo:10, text:"<b>1 von 3 · Sperren.</b> Du sperrst den Mac und gehst. Kavolind sichert jetzt, wo jedes Fenster liegt – auf welchem Display, welcher Arbeitsfläche, in welcher Größe.",
   async tun() {
     pfade = [];
     const alt = new Set(S.protokoll);
     await muss("sperren");
     await bis(() => neueZeile(alt, "Gespeichert (Sperren)"), 120, "das Sichern");
   }},
  {name:"nacht", tempo:10, text:"<b>2 von 3 · Die Nacht.</b> Ein Display schläft ein, macOS räumt seine Fenster auf das Haupt-Display und würfelt beim Aufwachen alles durcheinander.",
   async tun() {
     const extern = S.zustand.displays.find(d => d.online && !d.main);
     if (extern) {
       await muss("display-schlaf " + extern.uuid);
       await bis(() => S.zustand.displays.some(d => d.uuid === extern.uuid && d.asleep), 60, "der Schlaf");
     }
     await sekunden(1.5);
     await muss("verwuerfeln 7");
     await sekunden(1.5);
     if (extern) {
       await muss("display-wach " + extern.uuid);
       await bis(() => S.zustand.displays.some(d => d.uuid === extern.uuid && !d.asleep), 60, "das Aufwachen");
     }
     await sekunden(1.5);
   }},
  {name:"entsperren", tempo:1, text:"<b>3 von 3 · Entsperren.</b> Du kommst zurück. Kavolind stellt jedes Fenster wieder her; die gelben Pfeile zeigen, von wo nach wo es ging.",
   async tun() {
     const vorher = mitten();
     await muss("entsperren");
     await bis(() => (S.zustand.panels || []).length, 120, "der Hinweis");
     await bis(() => !(S.zustand.panels || []).length && /Wiederhergestellt/.test(S.status), 180, "die Wiederherstellung");
     const nachher = mitten();
     pfade = Object.entries(nachher).filter(([id, n]) => vorher[id] && vorher[id].b !== n.b)
       .map(([id, n]) => ({von:vorher[id], nach:n, id:+id}));
     zeichne();
   }},
];
async function fuehrungAbspielen() {
  if (fuehrung) return;
  fuehrung = {pause:false};
  $("fuehrung-los").classList.add("versteckt");
  $("fuehrung-pause").classList.remove("versteckt");
  $("fuehrung-pause").textContent = "Pause";
  try {
    for (const s of SCHRITTE) {
      fuehrungText(s.text, s.name);
      await fuehrungPause();
      // The program's waits pass ten times as fast; the restore runs at the clock's pace, so
      // its label can be read.
      if (S.tempo !== s.tempo) await fetch("/tempo", {method:"POST", body:String(s.tempo)});
      await s.tun();
      await sekunden(1);
      await fuehrungPause();
    }
    fuehrungText("<b>Fertig.</b> Jedes Fenster ist zurück, wo es vor dem Sperren lag; die Pfeile zeigen die sichtbaren Wege. " +
      "Der Schreibtisch gehört jetzt dir: ziehe Fenster, stecke Displays ab, sperre und entsperre – oder spiele die Vorführung noch einmal.", "ende");
  } catch (e) {
    if (fuehrung) fuehrungText("<b>Die Vorführung hielt an:</b> " + String(e.message).replace(/[<&]/g, "") +
      ". Der Schreibtisch gehört dir.", "fehler");
  }
  fuehrung = null;
  $("fuehrung-los").textContent = "Vorführung noch einmal";
  $("fuehrung-los").classList.remove("versteckt");
  $("fuehrung-pause").classList.add("versteckt");
}
$("fuehrung-los").addEventListener("click", fuehrungAbspielen);
$("fuehrung-pause").addEventListener("click", () => {
  if (!fuehrung) return;
  fuehrung.pause = !fuehrung.pause;
  $("fuehrung-pause").textContent = fuehrung.pause ? "Weiter" : "Pause";
});
$("fuehrung-zu").addEventListener("click", () => {
  fuehrung = null;
  $("fuehrung").classList.add("versteckt");
  tischHoehe();
});
// The desk takes what is left of the window under the header and the guide.
function tischHoehe() {
  const oben = $("tisch").getBoundingClientRect().top + window.scrollY;
  document.documentElement.style.setProperty("--ueber-dem-tisch", Math.round(oben + 16) + "px");
  if (S) zeichne();
}
window.addEventListener("resize", tischHoehe);
tischHoehe();

// --- the connection ---
// A browser keeps about six connections to one address and every event stream holds one: the
// tabs of this page share one stream. The tab holding the lock receives it and hands each state
// to the others; when that tab closes, the next takes the lock.
function annehmen(z) { if (z.zustand && (!S || z.version >= S.version)) zeigen(z); }
function verbindungZeigen(ok, grund) {
  verbunden = ok;
  const v = $("verbindung");
  v.classList.toggle("versteckt", ok);
  if (!ok) v.textContent = grund || "Verbindung verloren";
}
const KANAL = typeof BroadcastChannel === "function" ? new BroadcastChannel("kavolind-zustand") : null;
if (KANAL) KANAL.onmessage = ev => {
  const n = ev.data;
  if (n.zustand) { annehmen(JSON.parse(n.zustand)); verbindungZeigen(true); }
  else if ("verbunden" in n) verbindungZeigen(n.verbunden, n.grund);
};
function eigenerStrom() {
  const q = new EventSource("/ereignisse");
  const melden = (ok, grund) => { verbindungZeigen(ok, grund); if (KANAL) KANAL.postMessage({verbunden:ok, grund}); };
  q.onopen = () => melden(true);
  q.onmessage = ev => {
    annehmen(JSON.parse(ev.data));
    if (KANAL) KANAL.postMessage({zustand:ev.data});
    if (!verbunden) melden(true);
  };
  q.onerror = () => {
    if (q.readyState === EventSource.OPEN) return;
    // The browser tries again by itself unless the server refused the stream.
    melden(false, "Verbindung verloren: kavolind-sim antwortet nicht");
    if (q.readyState === EventSource.CLOSED) setTimeout(eigenerStrom, 2000);
  };
}
function verbinden() {
  if (KANAL && navigator.locks) navigator.locks.request("kavolind-strom", () => new Promise(() => eigenerStrom()));
  else eigenerStrom();
}
fetch("/zustand").then(r => r.json()).then(z => { annehmen(z); verbinden(); })
  .catch(() => verbindungZeigen(false, "Verbindung verloren: kavolind-sim antwortet nicht"));
