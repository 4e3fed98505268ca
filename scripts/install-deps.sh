#!/usr/bin/env bash
# Installs every build and test dependency from Debian 12 packages. Safe to run again.
set -euo pipefail

packages=(
  # toolchain, test frameworks, the format check and the fuzz build (clang's libFuzzer runtime)
  build-essential cmake ninja-build pkg-config git libgtest-dev libgmock-dev
  clang-format clang libclang-rt-dev
  # the fast linker (a good share of a build is linking the test programs)
  mold
  # convena: digests and ciphers, transfers, the transfer pump, the device id file, source lines
  # in stack traces, the log writer, the trace-event probe
  libssl-dev libcurl4-openssl-dev libuv1-dev libjsoncpp-dev libdw-dev systemtap-sdt-dev
  libboost-filesystem-dev libboost-thread-dev
  # the log writer's benchmark reference
  libspdlog-dev
  # convena's beauty filter: the hidden GL window, Mesa's OpenGL (llvmpipe is the software road)
  libglfw3-dev libgl1-mesa-dri libgl1
  # steadi
  nlohmann-json3-dev
  # vokinst: skin archives, the 7z payload
  zlib1g-dev libminizip-dev libarchive-dev
  # vokinst windows: X11, XTest for the input the tests give real windows, XShape for window
  # regions
  libx11-dev libxtst-dev libxext-dev
  # vokinst drawing: GDI/GDI+ stand-in on cairo, pango and gdk-pixbuf; the fonts the skin's
  # faces are aliased to
  libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev libfontconfig-dev
  fonts-wqy-microhei fonts-dejavu-core
  # test tools: the cipher oracle, archives made by zip, the virtual display the suite runs
  # under, desktop entry checks, an HTTP/2 server
  openssl zip xvfb xauth desktop-file-utils nghttp2-server
  # the installer's payload is packed by the real 7z tool; bsdtar is the unpacking benchmark's
  # second reference
  p7zip-full libarchive-tools
  # the installer's window tests click and type through xdotool, and set root window properties
  # through xprop
  xdotool x11-utils
  # the root window test finds the chooser its window starts (pgrep, ps)
  procps
  # the installer's folder and file choosers (tests put a script in its place)
  zenity
  # the root checks' tests set real POSIX ACLs (setfacl)
  acl
  # the root display test brings up the loopback of its own network namespace (ip)
  iproute2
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
