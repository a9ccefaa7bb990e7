#!/usr/bin/env bash
# The packages the tests need beyond those of the build and the player (tools/setup_run_packages.sh,
# which installs both lists when they are missing, on a fresh Debian machine, as root). Sourced by
# ./test.sh.

# One package a line, so that each subsystem adds its own.
extra_packages=(
  ccache
  python3
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  zip
  openssl
  libssl-dev
  nodejs
  python3-icalendar
  python3-dateutil
  clang
  lld
  libclang-rt-14-dev
  python3-cairo
  libcairo2-dev
  libpixman-1-dev
  libxml2-utils
  libwbxml2-utils
  xmlsec1
  libjpeg-turbo-progs
  python3-pil
  imagemagick
  desktop-file-utils
  shared-mime-info
  xdg-utils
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
  python3-fonttools
  chromium-headless-shell
  xvfb
  x11-apps
  libjs-bootstrap5
  libjs-bootstrap4
  xdotool
)
source "$(dirname "${BASH_SOURCE[0]}")/setup_run_packages.sh"
