#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the tree need. Safe to run twice.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang libclang-rt-14-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libboost1.81-all-dev nlohmann-json3-dev libtinyxml2-dev libexpat1-dev libssl-dev
  libcurl4-openssl-dev libzip-dev zlib1g-dev libzstd-dev libssh2-1-dev libmariadb-dev
  libsqlite3-dev libicu-dev libstb-dev libsecret-1-dev libkeyutils-dev libmd4c-dev
  # code highlighting script and styles, installed beside the plug-in's Markdown themes
  libjs-highlight.js
  # real counterparts and peers used by tests and benchmarks
  gettext python3 lua5.4 liblua5.4-dev unzip zip xdg-user-dirs openssl oathtool libmd4c-html0-dev python3-pil
  ca-certificates python3-aiosmtpd apache2-utils
  libxml2-utils
  # the curl program, the HTTP benchmark's yardstick
  curl
  # MySQL and FileMaker SQL tests: a MariaDB server with its client programs, the sqlite3 program
  mariadb-server mariadb-client sqlite3
  # workbook files: openpyxl reads them back, xmllint checks every part, libxlsxwriter is the speed yardstick
  python3-openpyxl libxlsxwriter-dev
  # LibreOffice headless converts workbooks the engine opened and saved to CSV for the round-trip checks
  libreoffice-calc-nogui
  # a private Secret Service and the kernel keyring for the API-key tests
  gnome-keyring libsecret-tools keyutils dbus-daemon
  # a decimal-comma locale, so tests can prove number texts ignore the process locale
  locales-all
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
