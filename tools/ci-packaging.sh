#!/usr/bin/env bash
# CI: the API pages, the installed tree and the Debian packages, checked as a user would meet
# them. Reuses the plain build in BUILD/ (cmake --workflow --preset test runs first).
#   - docs: Doxygen over include/ with no warning
#   - the manual pages, which need pandoc
#   - install into a prefix with a space in its path; man finds the manual pages there; build the consumer (tools/consumer)
#     once with find_package and once with pkg-config, run both without a rotor driver on the
#     loader's path and with the installed rotctld driver on it; run gstation, and a simulated
#     track through the example driver it installs for itself
#   - cpack: one .deb a library, the -dev package, the program and the rotctld driver; lintian
#     with no error; each package's file list and the program's dependencies; the consumer
#     and gstation again from the packages unpacked with dpkg -x
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-BUILD}
work=$(mktemp -d "/tmp/gs packaging.XXXXXX")
trap 'rm -rf "$work"' EXIT

step() { echo "-- $*"; }

step "API pages"
cmake --build "$build" --target docs

# consumer TREE LIBDIR NAME: builds tools/consumer against the tree (prefix TREE, libraries in
# TREE/LIBDIR) with CMake and with pkg-config, and runs both.
consumer() {
    local tree=$1 libdir=$2 name=$3
    local out="$work/consumer $name"
    cmake -S "$root/tools/consumer" -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$tree" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
    cmake --build "$out/cmake" >/dev/null
    step "$name, find_package: $(grep GroundStation_DIR "$out/cmake/CMakeCache.txt")"
    rotor_drivers "$out/cmake/consumer" "$tree/$libdir"

    local flags
    eval "flags=($(PKG_CONFIG_PATH="$tree/$libdir/pkgconfig" pkg-config --cflags --libs \
        kepvec rig rotator azelgate))"
    # The run path finds the libraries; azelgate's own search for its driver ignores it.
    cc -std=c11 -Wall -Werror -o "$out/pc-consumer" "$root/tools/consumer/main.c" "${flags[@]}" \
        -Wl,-rpath,"$tree/$libdir" -lm
    step "$name, pkg-config: ${flags[*]}"
    rotor_drivers "$out/pc-consumer" "$tree/$libdir"

    "$tree/bin/gstation" look --sat ISS --time 2018-01-21T06:10:00Z | grep -q "ISS (ZARYA)"
    manual_pages "$tree/share/man"
    # The default rotor kind of --simulate binds the example driver installed with the
    # program, found from the program's own place (the loader's log names the one it
    # initialised, never the build tree's); a few seconds of wall time.
    step "$name, gstation track --simulate"
    local driver="$tree/$libdir/gstation/simulation/libRotor.so"
    env -u LD_LIBRARY_PATH LD_DEBUG=libs timeout 120 "$tree/bin/gstation" track --simulate \
        --speed 200 >"$out/track.txt" 2>"$out/track.log" || { cat "$out/track.txt"; exit 1; }
    grep -qF "calling init: $driver" "$out/track.log" || {
        grep libRotor "$out/track.log" >&2; echo "gstation: not $driver" >&2; exit 1
    }
    grep -q "^Ended: 1 pass tracked" "$out/track.txt" && grep -q "device errors: none" \
        "$out/track.txt" || { cat "$out/track.txt"; exit 1; }
}

# manual_pages MANDIR: man finds gstation(1) and station.toml(5) in the tree (the page's
# warnings are the test manual_pages' and lintian's).
manual_pages() {
    local page
    for page in "1 gstation" "5 station.toml"; do
        # shellcheck disable=SC2086 # the section and the name, two words
        man -M "$1" $page >"$work/page.txt"
        grep -q "^NAME" "$work/page.txt" || { echo "man $page: no page in $1" >&2; exit 1; }
    done
    step "manual pages in $1: $(ls "$1"/man1 "$1"/man5 | grep -c gz)"
}

# rotor_drivers HOST LIBDIR: the host finds no rotor driver while LIBDIR is not on the loader's
# path, and the installed rotctld driver when it is.
rotor_drivers() {
    env -u LD_LIBRARY_PATH "$1"
    LD_LIBRARY_PATH="$2" "$1" rotctld
}

[ -f "$build/man/man1/gstation.1.gz" ] || {
    echo "no manual pages in $build: pandoc is missing (tools/install-deps.sh --dev)" >&2
    exit 1
}

step "install"
prefix="$work/install prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n "s/^CMAKE_INSTALL_LIBDIR:PATH=//p" "$build/CMakeCache.txt")
for library in kepvec rig rotator azelgate; do
    soname=$(readelf -d "$prefix/$libdir/lib$library.so.1.0.0" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$library.so.1" ] || { echo "lib$library: SONAME $soname" >&2; exit 1; }
done
consumer "$prefix" "$libdir" "installed tree"

step "Debian packages"
(cd "$build" && cpack -B "$work/packages" >/dev/null)
lintian --fail-on error --tag-display-limit 0 "$work"/packages/*.deb
tree="$work/unpacked tree"
for deb in "$work"/packages/*.deb; do
    package=$(dpkg-deb -f "$deb" Package)
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$work/$package.got"
    awk -v p="$package" '$1 == p {print $2}' tools/packaging/expected-files.txt | sort \
        >"$work/$package.want"
    diff -u "$work/$package.want" "$work/$package.got" || {
        echo "$package: file list differs from tools/packaging/expected-files.txt" >&2
        exit 1
    }
    dpkg -x "$deb" "$tree"
done
[ "$(ls "$work"/packages/*.deb | wc -l)" -eq "$(awk '!/^#/ {print $1}' \
    tools/packaging/expected-files.txt | sort -u | wc -l)" ]
depends=$(dpkg-deb -f "$work"/packages/gstation_*.deb Depends)
step "gstation depends on: $depends"
for library in kepvec rig rotator azelgate; do
    grep -q "lib${library}1 (= " <<<"$depends" || { echo "gstation: no lib${library}1" >&2; exit 1; }
done
# gstation update downloads through libcurl (found by dpkg-shlibdeps).
grep -q "libcurl4" <<<"$depends" || { echo "gstation: no libcurl4" >&2; exit 1; }
consumer "$tree/usr" lib "unpacked packages"
step "packaging checks passed"
