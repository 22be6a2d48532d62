#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test: unit, end to end, the
# fuzz targets and the whole suite again under the sanitizers. The last two
# build configurations of their own (CTest labels fuzz and sanitize);
# FULL_CHECKS=0 leaves them out for a quicker run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
# A build folder that scripts/run.sh made without the tests gets them back.
CMAKE_ARGS="-DTESSARINE_TESTS=ON ${CMAKE_ARGS:-}" scripts/build.sh
build_dir=${BUILD_DIR:-build}
exclude=()
[ "${FULL_CHECKS:-1}" = 1 ] || exclude=(-LE 'fuzz|sanitize')
ctest --test-dir "$build_dir" --output-on-failure -j"${TEST_JOBS:-4}" "${exclude[@]}" "$@"
