#!/usr/bin/env bash
# The packages the build and the tests need, installed when missing (on a fresh Debian machine, as
# root). Sourced by ./test.sh and ./run.sh.

# One package a line, so that each subsystem adds its own.
packages=(
  g++
  ccache
  cmake
  ninja-build
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  python3
  zlib1g-dev
  zip
  libpng-dev
  openssl
  ca-certificates
  libssl-dev
  nodejs
  libical-dev
  libgps-dev
  libasound2-dev
  python3-icalendar
  python3-dateutil
  clang
  lld
  libclang-rt-14-dev
  python3-cairo
  libcairo2-dev
  libpixman-1-dev
  libxml2-utils
  xmlsec1
  libjpeg62-turbo-dev
  libjpeg-turbo-progs
  python3-pil
  python3-shapely
  libgif-dev
  file
  liburiparser-dev
  gnutls-bin
  node-acorn
  python3-tinycss2
  python3-cssutils
  python3-cssselect
  python3-lxml
  python-tinycss2-common
  docutils-common
  python3-html5lib
  libxml2-dev
  nginx-light
  curl
  lighttpd
  tinyproxy
  duktape
  mujs
  libfreetype-dev
  libfontconfig-dev
  fonts-dejavu-core
  libsdl2-dev
  python3-fonttools
  chromium-headless-shell
  xvfb
  x11-apps
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0"): missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi
