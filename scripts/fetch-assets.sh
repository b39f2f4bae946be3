#!/usr/bin/env bash
# Fetches the fonts and icon sets from the npm registry into the build tree
# (never committed). Skips what is already there.
set -euo pipefail
DEST="${1:?destination folder}"
mkdir -p "$DEST"
STAMP="$DEST/.fetched-v1"
[ -f "$STAMP" ] && exit 0

command -v npm >/dev/null || { echo "npm not found" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

fetch() { # package@version -> unpacked folder
  local spec="$1" dir="$WORK/$(echo "$1" | tr '/@' '__')"
  mkdir -p "$dir"
  (cd "$dir" && npm pack --silent "$spec" >/dev/null && tar -xzf ./*.tgz)
  echo "$dir/package"
}

PHOSPHOR="$(fetch @phosphor-icons/core@2.1.1)"
TABLER="$(fetch @tabler/icons@3.31.0)"
rm -rf "$DEST/phosphor" "$DEST/tabler"
mkdir -p "$DEST/phosphor" "$DEST/tabler" "$DEST/fonts"
cp -r "$PHOSPHOR/assets/." "$DEST/phosphor/"
cp -r "$TABLER/icons/." "$DEST/tabler/"

# The two typefaces as TrueType files.
BODONI="$(fetch @expo-google-fonts/bodoni-moda@0.4.2)"
HANKEN="$(fetch @expo-google-fonts/hanken-grotesk@0.4.3)"
find "$BODONI" -name 'BodoniModa_400Regular.ttf' -exec cp {} "$DEST/fonts/BodoniModa.ttf" \; -quit
find "$HANKEN" -name 'HankenGrotesk_400Regular.ttf' -exec cp {} "$DEST/fonts/HankenGrotesk.ttf" \; -quit
touch "$STAMP"
