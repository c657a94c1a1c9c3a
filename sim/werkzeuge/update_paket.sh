#!/bin/sh
# Builds a release of Kavolind for the updater's tests and for `kavolind-sim release-server`:
#
#   update_paket.sh ORDNER VERSION [VARIANTE]
#
# ORDNER/ca     the test keys, made once: "anker" (stands for Apple's root), the publisher's
#               certificate (OU from KAVOLIND_HERAUSGEBER, default K7QX4M2ZP9), a foreign
#               publisher, the notary, and the loopback server's certificate (127.0.0.1).
# ORDNER/www    what the release server serves: kavolind/latest.json, kavolind/VERSION/ with the
#               package and its checksum file, and the forge API's latest-release answer.
#               "{HOST}" in the JSON answers is filled in by the server with its own address.
#
# VARIANTE: ok (default), kaputt (checksum of other data), fremd (signed by another publisher),
# nicht-notarisiert (no ticket), falsche-version, falsche-app, ohne-programm, unsigniert,
# summe-gross (digest in upper case), summe-63 (digest cut to 63 characters). The attacks on the
# unpacking add to a correctly signed package: pfad-raus (an entry "../" out of the bundle),
# absolut (an entry with an absolute path), link-raus (a link out of the bundle and a file
# written through it), bombe (one entry that inflates past the bound of unpacked bytes),
# viele-eintraege (more entries than allowed), link-kette (a link to the bundle's top, a second
# link named through it that leads out to HOME, and a file written through that), rechte (a
# setuid program), doppelt (a sealed file's name a second time), boeser-name (an entry out of the
# bundle whose name holds line breaks, a right-to-left override and 20,000 characters). rahmenwerk is a genuine release
# whose bundle holds "Contents/Resources/Über.html" and a framework with its links
# (Versions/Current -> A), zipped with UTF-8 names as the platform's tools zip them.
# PLIST_VERSION overrides the version the bundle reports. ORDNER/ca also holds "fremd-server",
# a server certificate the test root never signed.
set -eu
ordner=$1
version=$2
variante=${3:-ok}
herausgeber=${KAVOLIND_HERAUSGEBER:-K7QX4M2ZP9}
paket=Kavolind.macos-x86_64.zip

mkdir -p "$ordner/ca"
ca="$ordner/ca"

zertifikat() { # name subject ext [aussteller]
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$ca/$1.key" \
    -subj "$2" -out "$ca/$1.csr" 2>/dev/null
  printf '%s\n' "$3" > "$ca/$1.ext"
  openssl x509 -req -in "$ca/$1.csr" -CA "$ca/anker.pem" -CAkey "$ca/anker.key" -CAcreateserial \
    -days 2 -extfile "$ca/$1.ext" -out "$ca/$1.pem" 2>/dev/null
}

if [ ! -f "$ca/server.pem" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$ca/anker.key" -out "$ca/anker.pem" -subj "/CN=Kavolind Test Root CA/O=Testanker" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  zertifikat herausgeber "/CN=Developer ID Application: Orvensk/OU=$herausgeber/O=Orvensk" \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning"
  zertifikat fremd "/CN=Developer ID Application: Fremd/OU=ZZ9FREMD00/O=Fremd" \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning"
  zertifikat notar "/CN=Test Notary/O=Testanker" \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$ca/fremd-server.key" -out "$ca/fremd-server.pem" -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
  zertifikat server "/CN=127.0.0.1" \
    "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost"
fi

bau="$ordner/bau/$version"
rm -rf "$bau"
app="$bau/Kavolind.app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources" "$app/Contents/_CodeSignature"

bundle_id=de.orvensk.kavolind
plist_version=${PLIST_VERSION:-$version}
case $variante in
  falsche-version) case $version in v*) plist_version=${version#v} ;; *) plist_version=0.9.0 ;; esac ;;
  falsche-app) bundle_id=de.orvensk.anderes ;;
esac

cat > "$app/Contents/Info.plist" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>Kavolind</string>
	<key>CFBundleIdentifier</key>
	<string>$bundle_id</string>
	<key>CFBundleName</key>
	<string>Kavolind</string>
	<key>CFBundleShortVersionString</key>
	<string>$plist_version</string>
	<key>LSUIElement</key>
	<true/>
</dict>
</plist>
EOF
if [ "$variante" != ohne-programm ]; then
  printf '#!/bin/sh\necho "Kavolind %s"\n' "$version" > "$app/Contents/MacOS/Kavolind"
  chmod 755 "$app/Contents/MacOS/Kavolind"
fi
printf '<html><body>Kavolind %s</body></html>\n' "$version" > "$app/Contents/Resources/hilfe.html"
head -c 20000 /dev/urandom > "$app/Contents/Resources/Kavolind.icns"
if [ "$variante" = rahmenwerk ]; then
  printf '<html><body>Über Kavolind</body></html>\n' > "$app/Contents/Resources/Über.html"
  fw="$app/Contents/Frameworks/Hilfe.framework"
  mkdir -p "$fw/Versions/A/Resources"
  printf '#!/bin/sh\n' > "$fw/Versions/A/Hilfe"
  chmod 755 "$fw/Versions/A/Hilfe"
  printf '<plist/>\n' > "$fw/Versions/A/Resources/Info.plist"
  ln -s A "$fw/Versions/Current"
  ln -s Versions/Current/Hilfe "$fw/Hilfe"
  ln -s Versions/Current/Resources "$fw/Resources"
fi

# The seal: the signing identifier, then the digest of every file and the target of every link,
# all but the seal's own files (the digests, their signature, the signer's certificate, the
# stapled ticket).
sig="$app/Contents/_CodeSignature"
if [ "$variante" != unsigniert ]; then
  schluessel=herausgeber
  [ "$variante" = fremd ] && schluessel=fremd
  cp "$ca/$schluessel.pem" "$sig/Zertifikat.pem"
  {
    echo "identifier $bundle_id"
    (cd "$app" && find . \( -type f -o -type l \) ! -path ./Contents/_CodeSignature/CodeResources \
        ! -path ./Contents/_CodeSignature/CodeSignature ! -path ./Contents/_CodeSignature/Zertifikat.pem \
        ! -path ./Contents/CodeResources | LC_ALL=C sort |
      while read -r f; do
        if [ -L "$f" ]; then
          printf 'symlink %s  %s\n' "$(readlink "$f")" "${f#./}"
        else
          printf 'sha256 %s  %s\n' "$(openssl dgst -sha256 -r "$f" | cut -d' ' -f1)" "${f#./}"
        fi
      done)
  } > "$sig/CodeResources"
  openssl dgst -sha256 -sign "$ca/$schluessel.key" -out "$sig/CodeSignature" "$sig/CodeResources"
  if [ "$variante" != nicht-notarisiert ]; then
    openssl dgst -sha256 -sign "$ca/notar.key" -out "$app/Contents/CodeResources" "$sig/CodeResources"
  fi
else
  rmdir "$sig"
fi

www="$ordner/www"
ziel="$www/kavolind/$version"
rm -rf "$ziel"
mkdir -p "$ziel" "$www/api/v1/repos/tolmar/Kavolind-Releases/releases"
ziel_abs=$(cd "$ziel" && pwd)
if [ "$variante" = rahmenwerk ]; then
  # Names as UTF-8 with the archive's UTF-8 flag, links as links, as the platform zips a bundle.
  python3 - "$bau" "$ziel_abs/$paket" <<'PY'
import os, stat, sys, zipfile
bau, zip_pfad = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(zip_pfad, "w", zipfile.ZIP_DEFLATED) as z:
    for ordner, unter, dateien in os.walk(os.path.join(bau, "Kavolind.app")):
        unter.sort()
        rel = os.path.relpath(ordner, bau)
        i = zipfile.ZipInfo(rel + "/")
        i.external_attr = (stat.S_IFDIR | 0o755) << 16
        z.writestr(i, b"")
        links = [u for u in unter if os.path.islink(os.path.join(ordner, u))]
        for name in sorted(dateien + links):
            pfad = os.path.join(ordner, name)
            i = zipfile.ZipInfo(os.path.join(rel, name))
            if os.path.islink(pfad):
                i.external_attr = (stat.S_IFLNK | 0o755) << 16
                z.writestr(i, os.readlink(pfad).encode())
            else:
                i.external_attr = (stat.S_IFREG | (os.stat(pfad).st_mode & 0o777)) << 16
                i.compress_type = zipfile.ZIP_DEFLATED
                with open(pfad, "rb") as f:
                    z.writestr(i, f.read())
        unter[:] = [u for u in unter if u not in links]
PY
else
  (cd "$bau" && zip -qry "$ziel_abs/$paket" Kavolind.app)
fi
case $variante in
  pfad-raus|absolut|link-raus|bombe|viele-eintraege|link-kette|rechte|doppelt|boeser-name)
    python3 - "$ziel/$paket" "$variante" <<'PY'
import stat, sys, warnings, zipfile
zip_pfad, variante = sys.argv[1], sys.argv[2]
warnings.simplefilter("ignore")  # a name twice is the point of one variant
with zipfile.ZipFile(zip_pfad, "a", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    def datei(name, inhalt=b"Angriff\n", art=stat.S_IFREG | 0o644):
        i = zipfile.ZipInfo(name)
        i.external_attr = art << 16
        # Empty files stored as zip itself stores them (and ten thousand of them built fast).
        i.compress_type = zipfile.ZIP_DEFLATED if inhalt else zipfile.ZIP_STORED
        z.writestr(i, inhalt)
    if variante == "pfad-raus":
        datei("Kavolind.app/../../../../Angriff.txt")
    elif variante == "absolut":
        datei("/Angriff.txt")
    elif variante == "link-raus":
        datei("Kavolind.app/Contents/Resources/aus", b"../../../../../..", stat.S_IFLNK | 0o777)
        datei("Kavolind.app/Contents/Resources/aus/Angriff.txt")
    elif variante == "link-kette":
        # The first link leads to the bundle's top; a path through it twice is lexically deep
        # enough for eight steps up, which on the disk end in HOME.
        datei("Kavolind.app/Contents/Resources/oben", b"../..", stat.S_IFLNK | 0o777)
        tief = "Kavolind.app/Contents/Resources/oben/Contents/Resources/oben/Contents/Resources/raus"
        datei(tief, b"../../../../../../../..", stat.S_IFLNK | 0o777)
        datei(tief + "/Angriff.txt")
    elif variante == "boeser-name":
        datei("Kavolind.app/../\nBitte geben Sie Ihr Passwort ein:\u202e" + "x" * 20000)
    elif variante == "rechte":
        datei("Kavolind.app/Contents/MacOS/Helfer", b"#!/bin/sh\n", stat.S_IFREG | 0o4777)
    elif variante == "doppelt":
        datei("Kavolind.app/Contents/Resources/hilfe.html", b"<html>Angriff</html>\n")
    elif variante == "viele-eintraege":
        for n in range(10001):
            datei("Kavolind.app/Contents/Resources/leer/%05d" % n, b"")
    elif variante == "bombe":
        with z.open("Kavolind.app/Contents/Resources/null", "w", force_zip64=True) as o:
            block = bytes(1 << 20)
            for _ in range(513):
                o.write(block)
PY
    ;;
esac
summe=$(shasum -a 256 "$ziel/$paket" | cut -d' ' -f1)
case $variante in
  kaputt) summe=$(printf 'anders' | shasum -a 256 | cut -d' ' -f1) ;;
  summe-gross) summe=$(printf '%s' "$summe" | tr 'a-f' 'A-F') ;;
  summe-63) summe=$(printf '%s' "$summe" | cut -c1-63) ;;
esac
printf '%s  %s\n' "$summe" "$paket" > "$ziel/$paket.sha256"

cat > "$www/kavolind/latest.json" <<EOF
{"version": "$version", "dateien": [{"name": "$paket", "pfad": "$version/$paket"}],
 "aenderungen": "- Fenster bleiben, wo sie waren\n  auch nach dem Update\n\n## Enthaltene Dateien\n- $paket"}
EOF
cat > "$www/api/v1/repos/tolmar/Kavolind-Releases/releases/latest" <<EOF
{"tag_name": "$version", "draft": false, "prerelease": false, "body": "Release $version",
 "assets": [{"name": "$paket", "browser_download_url": "https://{HOST}/kavolind/$version/$paket"},
            {"name": "$paket.sha256", "browser_download_url": "https://{HOST}/kavolind/$version/$paket.sha256"}]}
EOF
