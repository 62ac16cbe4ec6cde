#!/usr/bin/env bash
# The one list of Debian 12 packages Tidewire needs to build, run and test.
# Installs only what is missing; nothing is downloaded from anywhere but Debian's archive.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  libsqlite3-dev libpcre2-dev libcurl4-openssl-dev libpugixml-dev libsecret-1-dev zlib1g-dev openssl
  libicu-dev tzdata libxml2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev time
  qt6-base-dev libgl-dev qt6-webengine-dev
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
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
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
