#!/usr/bin/env bash
# Builds everything and runs every test: unit, integration and end-to-end (under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The binary under test asks a closed loopback port for updates: tests never leave the machine.
scripts/build.sh -DQUILLORY_BUILD_TESTS=ON -DQUILLORY_UPDATE_ENDPOINT=https://127.0.0.1:9/desktop/latest.json
set +e
ctest --test-dir build --output-on-failure -j"$(nproc)" 2>&1 | tee build/ctest.log
status=${PIPESTATUS[0]}
# The unit and integration tests once more under AddressSanitizer and UBSan, then every fuzz
# target for seconds; a failure in either fails the run.
sanitizer_tests() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_SANITIZE=ON \
    -DQUILLORY_BUILD_GTK=OFF -DQUILLORY_BUILD_BENCH=OFF >/dev/null || return 1
  if ! cmake --build build-asan -j"$(nproc)" >build-asan/build.log 2>&1; then
    tail -n 40 build-asan/build.log
    return 1
  fi
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" >build-asan/ctest.log 2>&1
  local result=$?
  grep -E "tests passed|tests failed" build-asan/ctest.log | sed 's/^/sanitizers: /'
  [ "$result" -eq 0 ] || grep -E "ERROR: |runtime error|\(Failed\)|Timeout" build-asan/ctest.log | head -n 40
  return "$result"
}
sanitizer_tests || status=1
fuzz/run_short.sh || status=1
set -e
# Conformance figures of the URL and URL Pattern tests, then CTest's summary once more.
grep -h "conformance" build/Testing/Temporary/LastTest.log | sort -u || true
grep -E "tests passed|tests failed" build/ctest.log | tail -n 1
exit "$status"
