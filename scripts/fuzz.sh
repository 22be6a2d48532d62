#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into their own build
# folder and runs them, each from its committed seeds under
# tests/fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh                       build, then run every target for 300 s
#   scripts/fuzz.sh run SECONDS [TARGET]  run (all targets, or the ones named)
#   scripts/fuzz.sh build                 build only
#   scripts/fuzz.sh merge [TARGET]        fold what the runs found into the
#                                         committed seeds, keeping a minimal set
#
# New inputs go to $FUZZ_BUILD_DIR/work/<target>/corpus, crashes to
# .../crashes/ (the run prints the file; replay it with `<target>_fuzz FILE`).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath -m "${FUZZ_BUILD_DIR:-${BUILD_DIR:-build}/fuzz-build}")
seeds_dir=$source_dir/tests/fuzz/corpus
jobs=${BUILD_JOBS:-$(nproc)}
cxx=${FUZZ_CXX:-clang++-16}
cc=${FUZZ_CC:-clang-16}
for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer /usr/bin/llvm-symbolizer; do
  [ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer && break
done

# The named targets, or every target the fuzz build has.
targets() {
  if (($#)); then printf '%s\n' "$@"; return; fi
  for f in "$build_dir"/tests/fuzz/*_fuzz; do basename "$f" _fuzz; done
}

build() {
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DTESSARINE_FUZZ=ON >/dev/null
  cmake --build "$build_dir" -j"$jobs"
}

run() {
  local seconds=$1 status=0
  shift
  for t in $(targets "$@"); do
    local work=$build_dir/work/$t
    mkdir -p "$work/corpus" "$work/crashes" "$seeds_dir/$t"
    echo "== $t: ${seconds} s"
    "$build_dir/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds_dir/$t" || status=1
  done
  return $status
}

merge() {
  for t in $(targets "$@"); do
    local work=$build_dir/work/$t
    "$build_dir/tests/fuzz/${t}_fuzz" -merge=1 "$seeds_dir/$t" "$work/corpus"
  done
}

case ${1:-all} in
  build) build ;;
  run) shift; run "${1:?seconds}" "${@:2}" ;;
  merge) shift; merge "$@" ;;
  all) build; run 300 ;;
  *) echo "usage: $0 [build | run SECONDS [TARGET...] | merge [TARGET...]]" >&2; exit 2 ;;
esac
