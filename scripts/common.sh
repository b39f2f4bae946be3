# Shared by scripts/run and scripts/test: install, fetch assets, configure, build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRUNE_BUILD_DIR:-$ROOT/build}"
JOBS="${TAVRUNE_JOBS:-$(nproc)}"

tavrune_prepare() {
  "$ROOT/scripts/deps.sh"
  # Without its faces and symbols the program would draw in fallback fonts with no icons.
  "$ROOT/scripts/fetch-assets.sh" "$BUILD/assets" || {
    echo "error: Tavrune's fonts and icons are missing from $BUILD/assets, so it is not built." \
      "Fix what is said above and run this command again." >&2
    exit 1
  }
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
}

tavrune_build() {
  cmake --build "$BUILD" --parallel "$JOBS" "$@"
}
