#!/usr/bin/env bash
# CI: the Windows DLLs cross-built with mingw-w64 (preset windows, BUILD-windows/): every
# export at its ordinal and nothing else (objdump -p), only system DLLs imported, and the test
# programs that can run there run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=BUILD-windows
objdump=x86_64-w64-mingw32-objdump

cmake --preset windows
cmake --build --preset windows

# DLL name, ordinal and name of every export: ordinal = the table's base + the index objdump
# prints in its [Ordinal/Name Pointer] table.
exports() {
    "$objdump" -p "$1" | awk -v dll="$2" '
        /^Ordinal Base/ { base = $3 }
        /\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
        table && /^\t\[/ { gsub(/[\[\]]/, ""); print dll, base + $1, $2; next }
        table { table = 0 }'
}
got=$(for dll in RIG KEPVEC ROTATOR AZELGATE; do exports "$build/bin/$dll.dll" "$dll"; done | sort)
# What each library's export list (LIBRARY/exports.txt: NAME @ORDINAL) says.
want=$(for library in rig kepvec rotator azelgate; do
    awk -v dll="${library^^}" '!/^#/ && NF { sub("@", "", $2); print dll, $2, $1 }' \
        "$library/exports.txt"
done | sort)
if [ "$got" != "$want" ]; then
    diff -u <(echo "$want") <(echo "$got") || true
    echo "the DLLs' exports differ from the libraries' exports.txt" >&2
    exit 1
fi
echo "-- exports: $(echo "$got" | wc -l) names at their ordinals"

# Nothing beside the DLLs but the system's own: the compiler's runtime is linked in.
for dll in RIG KEPVEC ROTATOR AZELGATE; do
    imports=$("$objdump" -p "$build/bin/$dll.dll" | sed -n 's/^\tDLL Name: //p' | sort -u | xargs)
    case " $imports " in
    *lib*) echo "$dll.dll imports $imports" >&2; exit 1 ;;
    esac
    echo "-- $dll.dll imports $imports"
done

# A persistent wine server for the run, so that each test program does not start its own.
# No .NET or HTML engine: nothing here needs them, and their installers would ask.
export WINEPREFIX=$PWD/$build/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineserver=$(dirname "$(readlink -f /usr/lib/wine/wine64)")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k || true' EXIT
# Create the prefix and start its helper processes here, apart from the tests: started by a
# test they would hold its output open and the test would never end.
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
ctest --preset windows -j2

# The installed DLLs as a host links them: the consumer through the import libraries, the
# DLLs beside it, run under wine; it also looks exports up by ordinal.
work=$(mktemp -d "/tmp/gs windows.XXXXXX")
trap 'rm -rf "$work"; "$wineserver" -k || true' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mkdir "$work/host"
x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Werror -o "$work/host/consumer.exe" \
    tools/consumer/main.c -I"$work/prefix/include" -L"$work/prefix/lib" \
    -lKEPVEC -lRIG -lROTATOR -lAZELGATE
cp "$work"/prefix/bin/*.dll "$work/host/"
/usr/lib/wine/wine64 "$work/host/consumer.exe"
echo "-- Windows checks passed"
