#!/usr/bin/env bash
# Installs every build and test dependency from Debian 12 packages. Safe to run again.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  # convena
  libssl-dev openssl libcurl4-openssl-dev libuv1-dev libjsoncpp-dev
  libdw-dev  # source lines in stack traces
  libboost-filesystem-dev libboost-system-dev libboost-iostreams-dev
  libboost-thread-dev libboost-date-time-dev
  # steadi
  nlohmann-json3-dev
  # vokinst
  zlib1g-dev libminizip-dev libarchive-dev libx11-dev
  # vokinst drawing: GDI/GDI+ stand-in on cairo, pango and gdk-pixbuf; the fonts the skin's
  # faces are aliased to
  libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev libfontconfig-dev
  fonts-wqy-microhei fonts-dejavu-core
  # test tools: archives, X display, desktop entry checks, an HTTP/2 server
  p7zip-full zip unzip xvfb xauth desktop-file-utils nghttp2-server
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
