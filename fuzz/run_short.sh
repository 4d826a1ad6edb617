#!/usr/bin/env bash
# Every fuzz target for a few seconds (FUZZ_SECONDS, default 8) from its seed corpus, all at
# once, each in a scratch corpus; the figures per target, and a failure when any target found
# a crash (its input is kept in build-fuzz/fuzz/artifacts/).
set -euo pipefail
source "$(dirname "$0")/fuzz_common.sh"
seconds="${FUZZ_SECONDS:-8}"

build_fuzzers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$fuzz_build/fuzz/artifacts"
mkdir -p "$artifacts"

declare -A pids
for target in $(fuzz_targets); do
  mkdir -p "$work/$target"
  "$fuzz_build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    "$work/$target" "$fuzz_root/fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in $(fuzz_targets); do
  status=0
  wait "${pids[$target]}" || status=$?
  fuzz_figures "$target" "$work/$target.log" "$status"
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$work/$target.log" | head -n 20
  fi
done
echo "fuzz: $(fuzz_targets | wc -l) targets, $failed with a crash"
[ "$failed" -eq 0 ]
