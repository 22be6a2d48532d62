#!/usr/bin/env bash
# The unit and end-to-end tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer into a build folder of their own.
#
#   scripts/sanitize.sh          build, then test
#   scripts/sanitize.sh build    build only
#   scripts/sanitize.sh test     run the tests of the sanitized build
#
# Every report of the sanitizers goes to a file of its own under
# $SANITIZE_BUILD_DIR/sanitizer-logs: also those of programs that a test
# started through WebKit's WebDriver, whose standard error nobody reads. The
# run fails when any report was written, and prints them.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath -m "${SANITIZE_BUILD_DIR:-${BUILD_DIR:-build}/sanitize-build}")
jobs=${BUILD_JOBS:-$(nproc)}
logs=$build_dir/sanitizer-logs

# -O1 with line tables only: quick to build, and fast and exact enough for
# the sanitizers' reports.
build() {
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DTESSARINE_SANITIZE=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
  cmake --build "$build_dir" -j"$jobs"
}

# Leaks are looked for in the unit tests, whose stacks the sanitizer can
# follow into the program's own code. The program in the end-to-end tests
# runs GTK's dialogs, whose lifetime allocations the default unwinder cuts off
# at GLib's allocator, where they cannot be told from the program's own; the
# deep unwinder that could tell them apart slows the program beyond the
# tests' time limits. There, every other error of the sanitizers still counts.
run_tests() {
  rm -rf "$logs"
  mkdir -p "$logs"
  local supp=$source_dir/tests/sanitize/lsan.supp
  local asan="log_path=$logs/asan:strict_string_checks=1:detect_stack_use_after_return=1"
  asan+=":check_initialization_order=1:verify_asan_link_order=0"
  export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
  local status=0
  ASAN_OPTIONS="$asan:detect_leaks=1" ctest --test-dir "$build_dir" --output-on-failure -j"${TEST_JOBS:-4}" \
    -LE e2e "$@" || status=$?
  ASAN_OPTIONS="$asan:detect_leaks=0" ctest --test-dir "$build_dir" --output-on-failure -j"${TEST_JOBS:-4}" \
    -L e2e "$@" || status=$?
  if compgen -G "$logs/*" >/dev/null; then
    echo "sanitizer reports:"
    for f in "$logs"/*; do echo "--- $(basename "$f")"; cat "$f"; done
    status=1
  fi
  return $status
}

case ${1:-all} in
  build) build ;;
  test) shift; run_tests "$@" ;;
  all) build; run_tests ;;
  *) echo "usage: $0 [build | test [CTEST-ARGS...]]" >&2; exit 2 ;;
esac
