#!/usr/bin/env bash
# The packages that the build and the player need (the compiler and build tools, the libraries the
# programs link, the fonts), installed when missing on a fresh Debian machine (as root). Sourced
# by ./run.sh; tools/setup_packages.sh sources it with the tests' packages in extra_packages, so
# that one install brings both lists.

# One package a line, so that each subsystem adds its own.
run_packages=(
  g++
  cmake
  ninja-build
  pkg-config
  zlib1g-dev
  libpng-dev
  libjpeg62-turbo-dev
  libfreetype-dev
  libfontconfig-dev
  fonts-dejavu-core
  libsdl2-dev
  libx11-dev
  ca-certificates
  libical-dev
  libgps-dev
  libasound2-dev
)
missing=()
for p in "${run_packages[@]}" ${extra_packages[@]+"${extra_packages[@]}"}; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0"): missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "$(basename "$0"): installing ${#missing[@]} packages: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi
