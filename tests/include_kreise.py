#!/usr/bin/env python3
"""Fails when the modules of a folder include each other in a loop.

A module is a header and its source file of the same name (x.h, x.cpp); module a depends on
module b when a file of a includes "b.h" from the same folder. The check prints the first loop
it finds and exits with 1. Before looking at the folder it checks itself on two small trees,
one with a loop across a header and a source file and one without.

Usage: include_kreise.py FOLDER
"""

import pathlib
import re
import sys
import tempfile

EINBINDUNG = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def graph(ordner: pathlib.Path) -> dict[str, set[str]]:
    dateien = sorted(p for p in ordner.iterdir() if p.suffix in (".h", ".cpp"))
    module = {p.stem for p in dateien}
    kanten: dict[str, set[str]] = {m: set() for m in module}
    for p in dateien:
        for ziel in EINBINDUNG.findall(p.read_text(encoding="utf-8")):
            z = pathlib.PurePosixPath(ziel)
            if z.parent != pathlib.PurePosixPath(".") or z.suffix != ".h":
                continue
            if z.stem in module and z.stem != p.stem:
                kanten[p.stem].add(z.stem)
    return kanten


def kreis(kanten: dict[str, set[str]]) -> list[str] | None:
    """The first loop as a list of modules (first == last), or None."""
    farbe = {m: 0 for m in kanten}  # 0 unseen, 1 on the path, 2 done
    pfad: list[str] = []

    def besuche(m: str) -> list[str] | None:
        farbe[m] = 1
        pfad.append(m)
        for n in sorted(kanten[m]):
            if farbe[n] == 1:
                return pfad[pfad.index(n):] + [n]
            if farbe[n] == 0 and (k := besuche(n)):
                return k
        pfad.pop()
        farbe[m] = 2
        return None

    for m in sorted(kanten):
        if farbe[m] == 0 and (k := besuche(m)):
            return k
    return None


def selbstpruefung() -> None:
    faelle = [
        # oben.cpp -> jobs.h, jobs.cpp -> oben.h: a loop only across header and source.
        ({"oben.h": "", "oben.cpp": '#include "oben.h"\n#include "jobs.h"\n',
          "jobs.h": '#include <vector>\n', "jobs.cpp": '#include "jobs.h"\n#include "oben.h"\n'},
         ["jobs", "oben", "jobs"]),
        ({"oben.h": "", "oben.cpp": '#include "oben.h"\n#include "jobs.h"\n#include "ffi/ui.h"\n',
          "jobs.h": "", "jobs.cpp": '#include "jobs.h"\n'},
         None),
    ]
    for dateien, erwartet in faelle:
        with tempfile.TemporaryDirectory() as t:
            for name, inhalt in dateien.items():
                (pathlib.Path(t) / name).write_text(inhalt, encoding="utf-8")
            gefunden = kreis(graph(pathlib.Path(t)))
            if gefunden != erwartet:
                sys.exit(f"Selbstprüfung fehlgeschlagen: {sorted(dateien)} ergab {gefunden}, erwartet {erwartet}")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    selbstpruefung()
    ordner = pathlib.Path(sys.argv[1])
    k = kreis(graph(ordner))
    if k:
        print(f"Einbindungskreis in {ordner.name}/: {' -> '.join(k)}")
        return 1
    print(f"{ordner.name}/: keine Einbindungskreise")
    return 0


if __name__ == "__main__":
    sys.exit(main())
