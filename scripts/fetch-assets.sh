#!/usr/bin/env bash
# Fetches the fonts and icon sets from the npm registry into the build tree
# (never committed). Skips what is already there.
set -euo pipefail
DEST="${1:?destination folder}"
mkdir -p "$DEST"
STAMP="$DEST/.fetched-v2"
[ -f "$STAMP" ] && exit 0

command -v npm >/dev/null || {
  echo "npm is not installed, so the fonts and icons cannot be fetched (install Debian's npm package)." >&2
  exit 1
}
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

fetch() { # package@version -> unpacked folder
  local spec="$1" dir="$WORK/$(echo "$1" | tr '/@' '__')"
  mkdir -p "$dir"
  (cd "$dir" && npm pack --silent "$spec" >/dev/null && tar -xzf ./*.tgz) || {
    echo "$spec could not be downloaded from the npm registry ($(npm config get registry))." >&2
    exit 1
  }
  echo "$dir/package"
}

PHOSPHOR="$(fetch @phosphor-icons/core@2.1.1)"
TABLER="$(fetch @tabler/icons@3.31.0)"
rm -rf "$DEST/phosphor" "$DEST/tabler"
mkdir -p "$DEST/phosphor" "$DEST/tabler" "$DEST/fonts"
cp -r "$PHOSPHOR/assets/." "$DEST/phosphor/"
cp -r "$TABLER/icons/." "$DEST/tabler/"

# The two typefaces as TrueType files, in the weights the screens draw with. The regular
# file of each keeps the plain name; the others carry their weight.
BODONI="$(fetch @expo-google-fonts/bodoni-moda@0.4.2)"
HANKEN="$(fetch @expo-google-fonts/hanken-grotesk@0.4.3)"
copy_face() { # unpacked package, file prefix, destination name, weights as "Package:Suffix"...
  local pkg="$1" prefix="$2" name="$3"
  shift 3
  for pair in "$@"; do
    local weight="${pair%%:*}" suffix="${pair#*:}"
    local file
    file="$(find "$pkg" -name "${prefix}_${weight}.ttf" -print -quit)"
    [ -n "$file" ] || { echo "missing ${prefix}_${weight}.ttf" >&2; exit 1; }
    cp "$file" "$DEST/fonts/${name}${suffix}.ttf"
  done
}
# Bodoni Moda starts at the regular weight: it has no light cut.
copy_face "$BODONI" BodoniModa BodoniModa 400Regular: 500Medium:-Medium 600SemiBold:-SemiBold 700Bold:-Bold
copy_face "$HANKEN" HankenGrotesk HankenGrotesk 300Light:-Light 400Regular: 500Medium:-Medium 600SemiBold:-SemiBold \
  700Bold:-Bold
touch "$STAMP"
