#!/usr/bin/env bash
# Long fuzzing: run_long.sh [SECONDS per target, default 600] [TARGET...] (default: all).
# Each target runs in turn on FUZZ_JOBS cores (-fork; default all), its corpus kept and grown across runs in
# build-fuzz/fuzz/corpus-long/<target>; crashes go to build-fuzz/fuzz/artifacts/.
set -euo pipefail
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-600}"
shift || true

build_fuzzers
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(fuzz_targets)
artifacts="$fuzz_build/fuzz/artifacts"
mkdir -p "$artifacts"

failed=0
for target in "${targets[@]}"; do
  corpus="$fuzz_build/fuzz/corpus-long/$target"
  log="$fuzz_build/fuzz/$target-long.log"
  mkdir -p "$corpus"
  before=$(find "$artifacts" -name "$target-*" | wc -l)
  status=0
  "$fuzz_build/fuzz/${target}_fuzz" -fork="${FUZZ_JOBS:-$(nproc)}" -ignore_crashes=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$corpus" "$fuzz_root/fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  # With -ignore_crashes the run goes on past a crash; the new artifacts tell.
  after=$(find "$artifacts" -name "$target-*" | wc -l)
  [ "$after" -gt "$before" ] && status=1
  fuzz_figures "$target" "$log" "$status"
  [ "$status" -ne 0 ] && failed=$((failed + 1))
done
echo "fuzz (long): ${#targets[@]} targets, $failed with a crash"
[ "$failed" -eq 0 ]
