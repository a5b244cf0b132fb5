#!/usr/bin/env bash
# Installs the Debian packages that building and running the libraries and gstation need,
# where missing; with --dev also what the tests, the sanitizer and fuzz builds, the Windows
# cross-build, the API pages, the manual pages and the Debian packages need (CI runs that).
# Runs apt-get through sudo unless already root; does nothing when all are there.
#   tools/install-deps.sh          build and run (about 0.5 GB installed on a fresh Debian 12)
#   tools/install-deps.sh --dev    and test, package and cross-build (about 2.6 GB more)
set -euo pipefail

dev=0
case "${1:-}" in
  "") ;;
  --dev) dev=1 ;;
  *) echo "usage: $0 [--dev]" >&2; exit 2 ;;
esac

# The compiler, the build tools and the libraries the program links with; tzdata for --tz.
packages=(
  build-essential cmake ninja-build pkg-config
  libcli11-dev libfmt-dev nlohmann-json3-dev libxml2-dev libtomlplusplus-dev
  libboost-dev libcurl4-openssl-dev
  tzdata
)
if [ "$dev" -eq 1 ]; then
  packages+=(
    # the tests and their peers: Hamlib's daemons, pseudo-terminal links, Skyfield, the
    # browser for the dashboard's test, cpp-httplib's client for its server tests, the download
    # tests' certificate, the sky chart's rasteriser, systemd-analyze for the service unit's check
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libhamlib-utils socat chromium libcpp-httplib-dev openssl systemd
    python3 python3-skyfield python3-sgp4 librsvg2-bin
    # the fuzz targets and the clang sanitizer builds
    clang libclang-rt-14-dev
    # the API pages, the manual pages, the Debian packages and their checks
    doxygen pandoc man-db lintian dpkg-dev file
    # the Windows DLLs and their tests under wine
    g++-mingw-w64-x86-64-posix wine64
  )
  # The dashboard's browser test runs under node with npm's packages; a node installed
  # another way (with its own npm) serves as well.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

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
