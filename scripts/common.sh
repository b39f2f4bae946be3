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
  # Qt's automoc can keep a stale list when source files come and go between builds;
  # start its generated code afresh whenever the set of files changed.
  local stamp="$BUILD/.source-list" now
  now="$(cd "$ROOT" && find TavruneMac tests bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) | sort | sha256sum)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" != "$now" ]; then
    find "$BUILD" -name '*_autogen' -type d -prune -exec rm -rf {} +
  fi
  cmake --build "$BUILD" --parallel "$JOBS" "$@"
  echo "$now" > "$stamp"
}
