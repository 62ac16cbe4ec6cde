#!/usr/bin/env bash
# Installs what is missing, builds Tidewire in Release and starts the reader.
# Without a display it runs the headless update of the command-line tool instead.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

BUILD_DIR=build/release
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWIRE_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j2

if [[ -x "$BUILD_DIR/bin/tidewire" && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    # The embedded browser's sandbox cannot run as root.
    echo "Running as root: the embedded browser runs without its sandbox."
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
  exec "$BUILD_DIR/bin/tidewire" "$@"
fi

CLI="$BUILD_DIR/bin/tidewire-cli"
if [[ -x "$CLI" ]] && "$CLI" --help | grep -q '^  update'; then
  if [[ ! -x "$BUILD_DIR/bin/tidewire" ]]; then
    echo "The reader window is not built yet; running the headless update instead."
  else
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset); running the headless update."
  fi
  exec "$CLI" update "$@"
fi

echo "The reader window and the headless update are not built yet."
echo "Built so far (in $BUILD_DIR):"
find "$BUILD_DIR" -maxdepth 4 -type f -executable \( -name 'tidewire*' -o -name 'libtw*.so' \) \
  -not -path '*/CMakeFiles/*' | sort | sed 's/^/  /'
