# Sourced by run_short.sh and run_long.sh: the build of the fuzz targets and their figures.

fuzz_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz_build="${QUILLORY_FUZZ_BUILD:-$fuzz_root/build-fuzz}"

# Configures build-fuzz with clang and builds the targets only.
build_fuzzers() {
  local cc="${CC:-clang-16}" cxx="${CXX:-clang++-16}"
  if ! command -v "$cxx" >/dev/null; then
    echo "fuzz: $cxx not found (Debian: clang-16 libclang-rt-16-dev)" >&2
    return 1
  fi
  mkdir -p "$fuzz_build"
  if ! { CC="$cc" CXX="$cxx" cmake -S "$fuzz_root" -B "$fuzz_build" -DQUILLORY_FUZZ=ON \
           -DQUILLORY_BUILD_GTK=OFF -DQUILLORY_BUILD_TESTS=OFF -DQUILLORY_BUILD_BENCH=OFF \
           -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build "$fuzz_build" --target quillory_fuzzers -j"$(nproc)"; } \
       >"$fuzz_build/build.log" 2>&1; then
    tail -n 40 "$fuzz_build/build.log" >&2
    echo "fuzz: the fuzz targets did not build" >&2
    return 1
  fi
}

fuzz_targets() { cat "$fuzz_build/fuzz/fuzzers.txt"; }

# One line of figures from a target's libFuzzer log: executions, coverage, features, corpus.
fuzz_figures() {
  local target="$1" log="$2" status="$3"
  local execs cov ft corpus
  # The final stats of a single run, else the last status line of a -fork run ("#N: cov: ...").
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | awk '{print $2}' || true)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | awk '{print $2}' || true)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -n 1 | awk '{print $2}' || true)
  corpus=$(grep -oE 'corp: [0-9]+' "$log" | tail -n 1 | awk '{print $2}' || true)
  local crashes=0
  [ "$status" -ne 0 ] && crashes=1
  printf '%-24s %10s execs  cov %6s  ft %6s  corpus %6s  crashes %s\n' "$target" \
    "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$crashes"
}
