#!/usr/bin/env bash
# Installs the Debian packages Vistrel needs to build, run and test. Idempotent and quiet
# when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libsqlite3-dev libtinyxml2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libx11-dev
  libimage-exiftool-perl
  xvfb xauth
  openbox xdotool x11-utils sqlite3
  locales
  tzdata
  gettext wx3.2-i18n fonts-wqy-microhei xdg-utils
  dbus-bin xclip rsync
  lld
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi "^$1\\.utf-\\?8\$"; then
    $SUDO localedef -i "$1" -f UTF-8 "$1.UTF-8" >/dev/null 2>&1 || true
  fi
}

ensure_locales() {
  # Tests check that a decimal-comma locale never leaks into SQL or settings.
  ensure_locale de_DE
  # The two interface languages.
  ensure_locale en_US
  ensure_locale zh_CN
}

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

if [ ${#missing[@]} -eq 0 ]; then
  ensure_locales
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_locales
