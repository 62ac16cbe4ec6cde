#!/usr/bin/env bash
# The one list of Debian 12 packages Tidewire needs to build, run and test.
# Installs only what is missing; nothing is downloaded from anywhere but Debian's archive,
# except the pinned scripts of package.json, which npm ci takes from the npm registry.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  libsqlite3-dev libpcre2-dev libcurl4-openssl-dev libpugixml-dev libsecret-1-dev zlib1g-dev openssl
  libicu-dev tzdata libxml2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev time
  qt6-base-dev libgl-dev qt6-webengine-dev
  # The reader asks the X server whether it renders directly (libxcb).
  libxcb1-dev
  libssl-dev dpkg-dev desktop-file-utils appstream
  # Chinese interface texts and pages need a CJK font; without one they show as boxes.
  fonts-noto-cjk
  # The toolkit's own button and dialog texts in Chinese.
  qt6-translations-l10n
  libqt6svg6
  # The window tests start a private session bus for fake desktop notification and portal services.
  dbus-daemon
  # The Tiny Tiny RSS account test runs a real installation on its own PostgreSQL cluster.
  # dbconfig-no-thanks goes in first (below), so installing tt-rss creates no database.
  dbconfig-no-thanks tt-rss php-pgsql postgresql
  # Full text: tidewire-extract runs Readability (package.json) in an offscreen web page.
  nodejs
  # The enclosure player: Qt Multimedia plays through GStreamer; base (ogg, vorbis, wav, the
  # playing pipeline), good (mp3, mp4/m4a containers, http streams) and libav (AAC and the
  # other codecs of the podcast world). The player tests make their sound files with sox.
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  sox
)
# Debian's npm only where no npm command exists: a nodejs that brings its own npm refuses it.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

# The pinned scripts of package.json (package-lock.json) into node_modules, checked by their
# hashes; run after the packages below are in, and again only when the lock file changed.
install_scripts() {
  local root stamp
  root=$(cd "$(dirname "$0")/.." && pwd)
  stamp="$root/node_modules/.package-lock.json"
  if [[ -f "$stamp" && "$stamp" -nt "$root/package-lock.json" ]]; then
    return 0
  fi
  (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund)
}

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  install_scripts
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
for pkg in "${missing[@]}"; do
  if [[ "$pkg" == dbconfig-no-thanks ]]; then
    "${SUDO[@]}" apt-get install -y --no-install-recommends dbconfig-no-thanks
  fi
done
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
install_scripts
