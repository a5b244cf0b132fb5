#!/usr/bin/env bash
# Short runs of every fuzz target from its seed corpus: tools/run-fuzz.sh [BUILD-fuzz] [seconds]
# A crash, a sanitizer report, a hang past the timeout or an escaped exception fails the run
# (exit status 1) and leaves the input in BUILD-fuzz/findings/; the seeds are copied, never
# added to.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-BUILD-fuzz}" && pwd)
seconds=${2:-25}

# target  seed-folder  extra options
targets=(
  "fuzz_kepvec_record     kepvec_record          -max_len=1024"
  "fuzz_gstation_sets     gstation_sets          -dict=fuzz/tle.dict"
  "fuzz_rig_replies       rig_replies            -max_len=4096 -dict=fuzz/rig_replies.dict"
  "fuzz_rotator_exports   rotator_exports        -max_len=1024"
  "fuzz_azelgate_calls    azelgate_calls         -max_len=512"
  "fuzz_gstation_command_line gstation_command_line -max_len=2048 -dict=fuzz/command_line.dict"
  "fuzz_station_file      station_file           -max_len=2048"
)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/findings"
findings=$(cd "$build/findings" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for line in "${targets[@]}"; do
  read -r target seeds options <<<"$line"
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp fuzz/corpus/"$seeds"/* "$corpus"/
  echo "== $target ($seconds s) =="
  # shellcheck disable=SC2086
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" $options "$corpus" \
      >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    echo "!! $target: finding, input in $findings/"
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" || true
  fi
done
exit $failed
