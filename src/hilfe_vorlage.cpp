// The help page's template: the German user guide as one HTML page, with the placeholders
// "{{VERSION}}", "{{BELEGT}}" and "{{KUERZEL}}" that `hilfe::seite` fills.
#include "hilfe.h"

namespace hilfe {

// The declaration in hilfe.h gives this constant external linkage; without it, a const at
// namespace scope would be visible in this file only. The placeholders must keep their exact
// spelling, as an unmatched one would stay visible on the page. "{{BELEGT}}" stands between blocks
// because it becomes a whole paragraph or nothing, and "{{KUERZEL}}" directly inside tbody because
// it becomes complete rows, each ending in a newline. The style classes gruppe, aus, taste and
// warnung are also written by zeile and belegt_warnung, so rename them in both places. Links
// starting with "#" need a matching id.
const std::string_view VORLAGE = R"HTML(<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="color-scheme" content="light dark">
<title>Kavolind: Anleitung und Tastenkürzel</title>
<style>
:root {
  color-scheme: light dark;
  --tx: #1d1d1f; --mt: #6e6e73; --ln: #d9d9de; --fl: #f5f5f7; --ak: #04007d; --wn: #b3261e;
}
@media (prefers-color-scheme: dark) {
  :root { --tx: #f5f5f7; --mt: #a1a1a6; --ln: #3a3a3c; --fl: #2c2c2e; --ak: #53daed; --wn: #ff8a80; }
}
body {
  font: 14px/1.5 -apple-system, BlinkMacSystemFont, "Helvetica Neue", Helvetica, Arial, sans-serif;
  color: var(--tx); margin: 0; padding: 1.4rem 1.8rem 3rem;
}
h1 { font-size: 1.7rem; margin: 0; }
h2 { font-size: 1.25rem; border-top: 1px solid var(--ln); padding-top: 1.1rem; margin-top: 2rem; }
h3 { font-size: 1rem; margin-top: 1.4rem; }
a { color: var(--ak); }
nav { background: var(--fl); border-radius: 8px; padding: .5rem .8rem; margin-top: 1rem; line-height: 1.9; }
nav a { margin-right: .9rem; white-space: nowrap; text-decoration: none; }
table { border-collapse: collapse; width: 100%; margin: .6rem 0; }
th, td { text-align: left; vertical-align: top; padding: .3rem .5rem; border-bottom: 1px solid var(--ln); }
th { color: var(--mt); font-weight: 600; }
.leise { color: var(--mt); }
.taste { white-space: nowrap; width: 11rem; }
tr.gruppe td { border-top: 2px solid var(--ln); }
tr.aus { color: var(--mt); }
.warnung { color: var(--wn); font-weight: 600; }
.kasten { background: var(--fl); border-radius: 8px; padding: .7rem 1rem; margin: 1rem 0; }
kbd {
  display: inline-block; min-width: 1.1em; text-align: center; font: inherit; font-size: .92em;
  background: var(--fl); border: 1px solid var(--ln); border-radius: 5px; padding: 0 .35em; line-height: 1.45;
}
code { font-family: ui-monospace, Menlo, Monaco, monospace; font-size: .92em; background: var(--fl); border-radius: 4px; padding: 0 .3em; }
</style>
</head>
<body>
<h1>Kavolind</h1>
<p class="leise">Version {{VERSION}} · Anleitung und Tastenkürzel</p>

<nav>
<a href="#kuerzel">Tastenkürzel</a>
<a href="#start">Erste Schritte</a>
<a href="#automatik">Nach dem Sperren</a>
<a href="#anordnen">Fenster anordnen</a>
<a href="#regeln">App-Regeln</a>
<a href="#szenen">Szenen</a>
<a href="#profile">Profile</a>
<a href="#verlauf">Frühere Layouts</a>
<a href="#menue">Menü</a>
<a href="#probleme">Wenn etwas nicht klappt</a>
<a href="#dateien">Dateien</a>
</nav>

<section id="kuerzel">
<h2>Tastenkürzel</h2>
<p>Alle Kürzel wirken überall, in jeder App. Sie beginnen mit <kbd>⌃</kbd> Control und <kbd>⌥</kbd> Option
und wirken auf das aktive Fenster, das Fenster ganz vorne.</p>
{{BELEGT}}
<table>
<thead><tr><th class="taste">Kürzel</th><th>Wirkung</th></tr></thead>
<tbody>
{{KUERZEL}}</tbody>
</table>

<h3>Viertel mit den Pfeiltasten</h3>
<p>Ein Pfeil legt das Fenster auf eine Hälfte. Ein Pfeil der anderen Richtung teilt diese Hälfte
dann in ein Viertel:</p>
<table>
<thead><tr><th class="taste">Nacheinander</th><th>Ergebnis</th></tr></thead>
<tbody>
<tr><td class="taste"><kbd>→</kbd> dann <kbd>↑</kbd></td><td>Rechtes oberes Viertel</td></tr>
<tr><td class="taste"><kbd>→</kbd> dann <kbd>↓</kbd></td><td>Rechtes unteres Viertel</td></tr>
<tr><td class="taste"><kbd>←</kbd> dann <kbd>↑</kbd></td><td>Linkes oberes Viertel</td></tr>
<tr><td class="taste"><kbd>←</kbd> dann <kbd>↓</kbd></td><td>Linkes unteres Viertel</td></tr>
</tbody>
</table>
<p>Aus einem Viertel führt der andere waagerechte Pfeil in das benachbarte Viertel. Derselbe
senkrechte Pfeil ein zweites Mal macht aus dem Viertel wieder die ganze obere oder untere Hälfte.
Wer das Fenster zwischendurch von Hand verschiebt oder in der Größe ändert, beginnt mit dem
nächsten Pfeil wieder bei der Hälfte.</p>

<h3>Kürzel von macOS, die Kavolind braucht</h3>
<ul>
<li><kbd>⌃</kbd> <kbd>⌘</kbd> <kbd>Q</kbd> sperrt den Bildschirm. Kavolind sichert dabei die Anordnung aller Fenster.</li>
<li><kbd>⌃</kbd> <kbd>←</kbd> und <kbd>⌃</kbd> <kbd>→</kbd> wechseln zwischen den Schreibtischen (Spaces).
Sie müssen in den Systemeinstellungen eingeschaltet bleiben, denn Kavolind benutzt sie selbst, um
Fenster zurück auf ihren Schreibtisch zu bringen.</li>
</ul>

<h3>In diesem Fenster</h3>
<p><kbd>⌘</kbd> <kbd>W</kbd> schließt das Fenster, <kbd>⌘</kbd> <kbd>C</kbd> kopiert den markierten Text.</p>
</section>

<section id="start">
<h2>Erste Schritte</h2>
<ol>
<li>Bedienungshilfen erlauben: <em>Systemeinstellungen → Datenschutz &amp; Sicherheit → Bedienungshilfen</em>,
dort Kavolind einschalten. Ohne diese Erlaubnis kann Kavolind keine Fenster anderer Apps lesen oder bewegen.</li>
<li>Die Kurzbefehle von Mission Control „Einen Space nach links“ und „Einen Space nach rechts“ eingeschaltet
lassen (<em>Systemeinstellungen → Tastatur → Tastaturkurzbefehle → Mission Control</em>).</li>
<li>In <em>Systemeinstellungen → Schreibtisch &amp; Dock</em>: „Monitore verwenden verschiedene Spaces“
einschalten und „Spaces automatisch anhand der letzten Verwendung neu anordnen“ ausschalten.</li>
<li>Im Menü „Beim Anmelden starten“ einschalten. Dafür muss Kavolind im Ordner „Programme“ liegen.</li>
</ol>
<p>Kavolind lebt danach als kleines Symbol in der Menüleiste, ohne Symbol im Dock. Alles Weitere steht
im Menü dieses Symbols.</p>
</section>

<section id="automatik">
<h2>Nach dem Sperren</h2>
<p>Beim Sperren des Bildschirms sichert Kavolind die Anordnung aller Fenster: Monitor, Schreibtisch,
Position und Größe. Nach dem Entsperren wartet es, bis alle Monitore wieder da sind und sich 5 Sekunden
lang nichts mehr geändert hat; nach 60 Sekunden gibt es auf. Dann legt es jedes Fenster zurück.</p>
<ul>
<li>Fenster von Monitoren, die fehlen, bleiben, wo sie gerade sind.</li>
<li>Fehlende Schreibtische legt Kavolind über Mission Control an; überzählige bleiben stehen.</li>
<li>Fenster im Vollbild und unsichtbare Fenster werden nicht angefasst.</li>
<li>Ein Hinweis auf jedem Monitor zeigt, was gerade geschieht. Er lässt Klicks durch und verschwindet
3 Sekunden nach dem Ende.</li>
</ul>

<h3>Nach einem Neustart</h3>
<p>Kavolind sichert auch beim Ausschalten, beim Neustart, beim Abmelden und alle 10 Minuten. Nach dem
Anmelden wartet es mindestens 15 Sekunden auf die Monitore und dann, bis sich 10 Sekunden lang kein neues
Fenster mehr geöffnet hat, höchstens 2 Minuten. Dann stellt es das Profil der aktuellen Szene wieder her,
sonst das letzte Layout.</p>

<h3 id="monitorsaetze">Ein Layout je Monitorsatz</h3>
<p>Kavolind merkt sich ein Layout für jede Zusammenstellung angeschlossener Monitore: eines am
Schreibtisch mit beiden Monitoren, eines unterwegs mit dem eingebauten Bildschirm. Kommt ein Monitor dazu
oder geht einer weg – angesteckt, abgezogen, der Deckel zu oder auf, ein Monitor, der im Ruhezustand vom
Anschluss verschwindet –, wartet Kavolind wie nach dem Entsperren, bis die Monitore bereit sind und sich
5 Sekunden lang nichts mehr geändert hat. Dann legt es die Fenster dorthin zurück, wo sie zuletzt mit genau
diesen Monitoren lagen, auch ohne Sperren. Das Protokoll nennt es mit „Monitorwechsel: …“.</p>
<ul>
<li>Gesichert wird immer das Layout der Monitore, die gerade angeschlossen sind. Das Layout eines anderen
Monitorsatzes bleibt unberührt.</li>
<li>Zwischen dem Wechsel und der Wiederherstellung sichert Kavolind nicht: Was macOS beim Abziehen auf
einen Bildschirm zusammengeschoben hat, wird nie das Layout aller Monitore.</li>
<li>Für Monitore, die zum ersten Mal zusammen angeschlossen sind, gibt es noch nichts zurückzulegen; ihr
Layout entsteht mit dem nächsten Sichern.</li>
<li>Hat die Szene dieser Monitore ein Profil, stellt Kavolind das Profil wieder her, nicht das Layout.</li>
</ul>

<h3 id="apps-starten">Fehlende Apps starten</h3>
<p>Mit „Fehlende Apps starten“ im Menü startet Kavolind vor einer Wiederherstellung die Apps, die beim
Sichern liefen und jetzt fehlen: nach dem Anmelden, bei „Letztes Layout wiederherstellen“, bei Profilen und
bei Szenen mit Profil, nicht aber nach dem Entsperren. Die Apps starten im Hintergrund; Kavolind wartet
bis zu 30 Sekunden auf ihre Fenster. Den Finder und sich selbst startet es nie. Gestartet wird über die
Kennung der App, bei älteren Profilen über ihren Namen. Ab Werk ist das ausgeschaltet.</p>

<p class="kasten">Bitte während einer Wiederherstellung Maus und Tastatur nicht benutzen. Sie dauert meist
10 bis 30 Sekunden.</p>

<p class="leise">Um ein Fenster auf einen anderen Schreibtisch desselben Monitors zu bringen, hält Kavolind
es an der Titelleiste fest und wechselt dabei den Schreibtisch. Mit nur einem Monitor geht es nicht anders;
man sieht das Fenster dabei kurz mitwandern.</p>
</section>

<section id="anordnen">
<h2>Fenster anordnen</h2>
<p>Die Kürzel legen das aktive Fenster in einen Bereich seines Monitors, ohne Menüleiste und Dock:
Drittel, zwei Drittel, Hälften, Viertel oder die ganze Fläche. Dieselben Befehle stehen im Menü unter
„Fenster anordnen“. „Zurück“ nimmt den letzten Befehl für dieses Fenster zurück.</p>
<p>Die Monitore sind von links nach rechts nummeriert. Beim Wechsel auf einen anderen Monitor behält
das Fenster Lage und Größe im Verhältnis zur Fläche.</p>
<p>Apps mit einer Mindestgröße bleiben größer als der Bereich. Fenster im Vollbild lassen sich nicht
anordnen.</p>
</section>

<section id="regeln">
<h2>App-Regeln</h2>
<p>Eine App-Regel legt das erste Fenster einer App beim Öffnen an einen festen Platz: Monitor,
Schreibtisch, Position und Größe. So entsteht sie: das Fenster der App dahin legen, wo es hin soll, die
App nach vorne holen und im Menü „Position und Größe für „App“ speichern“ wählen. Gibt es schon eine Regel,
heißt der Eintrag „App-Regel für „App“ ersetzen …“. Unter „App-Regel löschen“ stehen alle Regeln der
aktuellen Szene.</p>
<p>Eine Regel gilt nur für das erste Fenster einer App und gehört zur Szene, die beim Speichern galt.</p>
</section>

<section id="szenen">
<h2>Szenen</h2>
<p>Eine Szene gehört zu einer Zusammenstellung von Monitoren, etwa „Büro“ mit zwei großen Monitoren oder
„Unterwegs“ mit dem eingebauten Bildschirm. Kavolind erkennt die Szene an den angeschlossenen Monitoren und
wechselt sie, sobald diese etwa 10 Sekunden lang unverändert bleiben. Jede Szene hat ihre eigenen
App-Regeln und kann beim Wechsel ein Profil wiederherstellen („Profil beim Wechsel in …“).</p>
<p>„Neue Szene für diese Monitore …“ legt eine Szene für die Monitore von jetzt an; „Szene löschen“
entfernt eine mit ihren Regeln.</p>
</section>

<section id="profile">
<h2>Profile</h2>
<p>Ein Profil ist eine benannte Anordnung aller Fenster, unabhängig von der automatischen.</p>
<ul>
<li>„Profil speichern …“ fragt nach einem Namen und sichert die Fenster von jetzt. Ein Name, den es
schon gibt, überschreibt das Profil erst nach einer Rückfrage.</li>
<li>„Profil überschreiben“ ersetzt ein Profil nach einer Rückfrage („Überschreiben“) durch die Fenster von jetzt.</li>
<li>„Profil wiederherstellen“ legt alle Fenster so, wie das Profil sie kennt.</li>
<li>„Profil löschen“ entfernt ein Profil nach einer Rückfrage („Löschen“); die Fenster bleiben, wo sie sind.</li>
</ul>
<p>Der Name darf nicht leer sein und höchstens 195 Bytes haben (ä, ö, ü und ß zählen doppelt). Während
einer Wiederherstellung speichert Kavolind kein Profil, auch wenn der Name schon eingegeben ist.</p>
</section>

<section id="verlauf">
<h2>Frühere Layouts</h2>
<p>Bevor Kavolind das gesicherte Layout durch ein anderes ersetzt, legt es das bisherige in den Verlauf, den
Ordner <code>Verlauf</code> (siehe <a href="#dateien">Dateien</a>). Im Menü unter „Frühere Layouts“ stehen die
zehn neuesten mit Zeit, Anlass und Umfang, etwa „Heute 09:12 · Sperren · 23 Fenster auf 3 Monitoren“. Ein
gewählter Eintrag wird wiederhergestellt wie mit „Letztes Layout wiederherstellen“; kommt dabei jedes Fenster
zurück, wird er das gesicherte Layout, und das bisherige kommt in den Verlauf.</p>
<ul>
<li>Dieselbe Anordnung mehrmals hintereinander gesichert ergibt einen Eintrag, den ihrer ersten Sicherung.</li>
<li>Der Verlauf hält höchstens 50 Einträge. Die zehn neuesten bleiben immer; von den übrigen geht, was älter
als 30 Tage ist. Das Layout, das zuletzt vollständig zurückkam, bleibt in jedem Fall.</li>
<li>Lässt sich das gesicherte Layout nicht lesen, wird es nicht überschrieben, sondern als „beschädigt“ in den
Verlauf gelegt. Einträge, die sich nicht lesen lassen, stehen grau im Menü und werden übersprungen.</li>
<li>Lässt sich das bisherige Layout nicht in den Verlauf legen (etwa weil der Ordner schreibgeschützt ist),
bleibt es das gesicherte Layout; das Protokoll nennt den Grund.</li>
</ul>

<h3 id="angehalten">Wenn das Sichern angehalten ist</h3>
<p>Kommt nach dem Entsperren, nach dem Anmelden oder beim Wechsel einer Szene nicht jedes Fenster zurück,
oder fehlen nach dem Entsperren oder Anmelden Monitore, hält Kavolind das automatische Sichern an: beim
Sperren, beim Ausschalten und alle 10 Minuten. Das gesicherte Layout ist dann das richtige, die Fenster auf dem
Bildschirm sind es nicht. Statuszeile und Protokoll sagen es einmal, ebenso, wenn es wieder frei ist. Das
Anhalten gilt auch nach einem Beenden, einem Absturz oder einem Update weiter.</p>
<p>Es endet, sobald ein ganzes Layout (das letzte oder ein früheres) vollständig wiederhergestellt ist, oder
wenn ein Profil gespeichert wird: damit sagt man, dass die Fenster so richtig liegen. Ein Profil oder eine
Szene wiederherzustellen beendet es nicht.</p>
</section>

<section id="menue">
<h2>Menü</h2>
<table>
<thead><tr><th>Eintrag</th><th>Wirkung</th></tr></thead>
<tbody>
<tr><td>Status</td><td>Die oberen Zeilen zeigen, was Kavolind gerade tut, die aktuelle Szene und wann zuletzt gesichert wurde.</td></tr>
<tr><td>Fenster anordnen</td><td>Die Befehle der Tastenkürzel zum Auswählen.</td></tr>
<tr><td>Position und Größe für … speichern</td><td>Legt eine App-Regel für die App ganz vorne an.</td></tr>
<tr><td>App-Regel löschen</td><td>Entfernt eine Regel der aktuellen Szene.</td></tr>
<tr><td>Szenen</td><td>Szenen anlegen, ihr Profil wählen, Szenen löschen.</td></tr>
<tr><td>Letztes Layout wiederherstellen</td><td>Legt alle Fenster so, wie sie zuletzt gesichert wurden.</td></tr>
<tr><td>Frühere Layouts</td><td>Die zehn neuesten Layouts aus dem Verlauf zum Wiederherstellen, siehe <a href="#verlauf">Frühere Layouts</a>.</td></tr>
<tr><td>Profil speichern, überschreiben, wiederherstellen, löschen</td><td>Benannte Anordnungen, siehe <a href="#profile">Profile</a>.</td></tr>
<tr><td>Automatik</td><td>Sichern beim Sperren und Wiederherstellen nach dem Entsperren, ein- oder ausschalten. Ausgeschaltet, während Kavolind nach dem Entsperren oder Anmelden wartet, bricht es diese Wiederherstellung ab.</td></tr>
<tr><td>Beim Anmelden starten</td><td>Startet Kavolind nach dem Anmelden und stellt die Fenster wieder her.</td></tr>
<tr><td>Fehlende Apps starten</td><td>Startet fehlende Apps vor einer Wiederherstellung, siehe <a href="#apps-starten">Fehlende Apps starten</a>.</td></tr>
<tr><td>Nach Updates suchen</td><td>Fragt nach einer neuen Version. Ist eine gefunden, heißt der Eintrag „Update auf … installieren“.</td></tr>
<tr><td>Automatisch nach Updates suchen</td><td>Sucht kurz nach dem Start und danach einmal am Tag.</td></tr>
<tr><td>Hinweis vorführen</td><td>Zeigt den Hinweis einer Wiederherstellung zur Probe, ohne Fenster zu bewegen. Während einer Wiederherstellung ist der Eintrag grau.</td></tr>
<tr><td>Anleitung und Tastenkürzel</td><td>Dieses Fenster.</td></tr>
<tr><td>Protokoll öffnen</td><td>Öffnet das Protokoll, in dem jeder Schritt steht.</td></tr>
<tr><td>Über Kavolind</td><td>Version und Build, Links zur Anleitung im Wiki und zu allen Versionen.</td></tr>
</tbody>
</table>
</section>

<section id="update">
<h2>Update</h2>
<p>Kavolind sucht kurz nach dem Start und danach einmal am Tag nach einer neuen Version; ist der Server
nicht erreichbar, versucht es eine Stunde später erneut. Eine neue Version bietet es mit drei Knöpfen an:
„Jetzt installieren“, „Später“ und „Diese Version überspringen“.</p>
<p>Vor dem Austausch prüft Kavolind die Prüfsumme, die Signatur des Herstellers und die Beglaubigung
durch Apple. Schlägt eine Prüfung fehl, läuft die bisherige Version weiter. Die Erlaubnis für die
Bedienungshilfen bleibt erhalten. Um die App im Ordner „Programme“ zu ersetzen, braucht es ein Konto mit
Administratorrechten.</p>
<p>Der Update-Server sieht die IP-Adresse des Mac; sonst wird nichts gesendet.</p>
</section>

<section id="probleme">
<h2>Wenn etwas nicht klappt</h2>
<table>
<thead><tr><th>Beobachtung</th><th>Ursache und Abhilfe</th></tr></thead>
<tbody>
<tr><td>Fenster bewegen sich gar nicht</td><td>Die Erlaubnis für die Bedienungshilfen ist verloren gegangen, etwa nach einem Update. In den Systemeinstellungen Kavolind bei den Bedienungshilfen aus- und wieder einschalten.</td></tr>
<tr><td>Ein Kürzel tut nichts</td><td>Eine andere App benutzt dasselbe Kürzel; es ist dann oben in der Liste markiert. Andere Programme zum Anordnen von Fenstern sollten nicht gleichzeitig laufen.</td></tr>
<tr><td>Der Hinweis zeigt „Warte auf … 12 s“</td><td>Ein Passwortfeld sperrt die Tastatur, oder ein offener Dialog blockiert den Wechsel der Schreibtische. Die Sekunden zählen bis zum nächsten Versuch, beim Passwortfeld bis zum Ende der Wartezeit von 5 Minuten.</td></tr>
<tr><td>Nach dem Aufwachen liegen Fenster falsch</td><td>Mission Control reagiert manchmal nicht. Kavolind versucht es etwa zwei Minuten lang erneut und öffnet vor jedem Versuch kurz Mission Control. Sonst von Hand <kbd>⌃</kbd> <kbd>↑</kbd> drücken und danach „Letztes Layout wiederherstellen“ wählen.</td></tr>
<tr><td>Fenster landen auf dem falschen Schreibtisch</td><td>Die Einstellungen unter <a href="#start">Erste Schritte</a> prüfen.</td></tr>
<tr><td>Nach einem Neustart fehlen Schreibtische</td><td>Sie werden bei der Wiederherstellung ergänzt. Schreibtische lassen sich aber nicht zwischen Monitoren verschieben.</td></tr>
<tr><td>Das Update schlägt fehl</td><td>Die Meldung und das Protokoll nennen den Grund. Ohne Schreibrecht die neue Version von der Seite mit allen Versionen laden und die alte von Hand ersetzen.</td></tr>
<tr><td>Die Statuszeile sagt „Speichern angehalten“</td><td>Nach dem Entsperren oder Anmelden kam nicht jedes Fenster zurück, oder Monitore fehlten. Siehe <a href="#angehalten">Wenn das Sichern angehalten ist</a>: „Letztes Layout wiederherstellen“ wählen, sobald alle Monitore da sind.</td></tr>
<tr><td>Eine Einstellung springt zurück</td><td>Kavolind konnte sie nicht speichern; die Statuszeile nennt den Grund, etwa fehlende Schreibrechte im Ordner unter <a href="#dateien">Dateien</a>.</td></tr>
<tr><td>Eine App-Regel greift nicht</td><td>Sie gilt nur für das erste Fenster der App und nur in ihrer Szene; Monitor und Schreibtisch der Regel müssen vorhanden sein.</td></tr>
</tbody>
</table>
</section>

<section id="dateien">
<h2>Dateien</h2>
<table>
<tbody>
<tr><td>Letztes Layout</td><td><code>~/Library/Application Support/Kavolind/layout.json</code></td></tr>
<tr><td>Frühere Layouts</td><td><code>~/Library/Application Support/Kavolind/Verlauf/</code></td></tr>
<tr><td>Layouts anderer Monitorsätze</td><td><code>~/Library/Application Support/Kavolind/Monitorsaetze/</code>, eine Datei je Satz. <code>layout.json</code> ist das Layout der Monitore, mit denen es gesichert wurde; wird es durch das Layout anderer Monitore ersetzt, kommt es vorher unverändert in diesen Ordner.</td></tr>
<tr><td>Angehaltenes Sichern, zuletzt vollständiges Layout</td><td><code>~/Library/Application Support/Kavolind/zustand.json</code></td></tr>
<tr><td>Profile</td><td><code>~/Library/Application Support/Kavolind/profiles/</code></td></tr>
<tr><td>Szenen mit App-Regeln</td><td><code>~/Library/Application Support/Kavolind/szenen.json</code></td></tr>
<tr><td>Update-Einstellungen</td><td><code>~/Library/Application Support/Kavolind/update.json</code></td></tr>
<tr><td>Fehlende Apps starten (an, wenn vorhanden)</td><td><code>~/Library/Application Support/Kavolind/apps-starten</code></td></tr>
<tr><td>Protokoll</td><td><code>~/Library/Logs/Kavolind/app.log</code></td></tr>
</tbody>
</table>
</section>
</body>
</html>
)HTML";

}  // namespace hilfe
