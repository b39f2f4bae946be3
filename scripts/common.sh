# Shared by scripts/run and scripts/test: install, fetch assets, configure, build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRUNE_BUILD_DIR:-$ROOT/build}"
JOBS="${TAVRUNE_JOBS:-$(nproc)}"

tavrune_prepare() {
  "$ROOT/scripts/deps.sh"
  "$ROOT/scripts/fetch-assets.sh" "$BUILD/assets" || echo "warning: assets not fetched; drawing on with system fonts" >&2
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
}

tavrune_build() {
  cmake --build "$BUILD" --parallel "$JOBS" "$@"
}
