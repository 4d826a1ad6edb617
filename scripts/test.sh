#!/usr/bin/env bash
# Builds everything and runs every test: unit, integration and end-to-end (under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DQUILLORY_BUILD_TESTS=ON
set +e
ctest --test-dir build --output-on-failure -j"$(nproc)" 2>&1 | tee build/ctest.log
status=${PIPESTATUS[0]}
set -e
# Conformance figures of the URL and URL Pattern tests, then CTest's summary once more.
grep -h "conformance" build/Testing/Temporary/LastTest.log | sort -u || true
grep -E "tests passed|tests failed" build/ctest.log | tail -n 1
exit "$status"
