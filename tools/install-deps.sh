#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, where missing.
# Runs apt-get through sudo unless already root; does nothing when all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev libfmt-dev nlohmann-json3-dev libxml2-dev
  libhamlib-utils socat libtomlplusplus-dev
  libboost-dev libcpp-httplib-dev chromium
  python3 python3-skyfield python3-sgp4
  tzdata librsvg2-bin
  doxygen lintian dpkg-dev file
  g++-mingw-w64-x86-64-posix wine64
)
# The dashboard's browser test runs under node with npm's packages; a node installed
# another way (with its own npm) serves as well.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
