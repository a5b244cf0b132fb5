#!/usr/bin/env bash
# check_pages.sh GSTATION MANDIR: gstation(1) has a section for every subcommand that the
# program's help lists, and man renders both pages without a warning, as lintian renders them.
set -euo pipefail
gstation=$1
mandir=$2

page=$(zcat "$mandir/man1/gstation.1.gz")
sections=$(grep '^\.SH' <<<"$page")
missing=0
for subcommand in $("$gstation" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 {print $1}'); do
  if ! grep -qi "gstation $subcommand\b" <<<"$sections"; then
    echo "gstation(1) has no section for 'gstation $subcommand': add docs/manual/$subcommand.md" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ]

if ! command -v man >/dev/null; then
  echo "man is not installed: the pages' rendering is not checked"
  exit 0
fi
# As lintian renders them: 120 columns, no warning at all.
for file in "$mandir/man1/gstation.1.gz" "$mandir/man5/station.toml.5.gz"; do
  warnings=$(env -i PATH="$PATH" LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=120 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$file: $warnings" >&2
    exit 1
  fi
  MANWIDTH=120 man -l "$file" | grep -q '^NAME' || { echo "$file: no NAME" >&2; exit 1; }
done
echo "manual pages: every subcommand has its section, both pages render cleanly"
