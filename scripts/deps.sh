#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-l10n-tools libgl-dev
  libsqlite3-dev sqlite3 libsodium-dev libsecret-1-dev libglib2.0-dev libical-dev libicu-dev nlohmann-json3-dev
  libavahi-client-dev libxcb1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  gnome-keyring libsecret-tools dbus dbus-x11 xvfb xauth desktop-file-utils systemd openbox xdotool x11-utils
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The fonts and icons are fetched from the npm registry; Debian's npm brings Node.js with it.
# An npm installed some other way (nvm, a Node.js tarball) is used as it is.
if ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
