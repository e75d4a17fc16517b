#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the threaded
# tests under ThreadSanitizer; then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/programs.sh
kz_require tests build test fuzz || exit 1
jobs=$(nproc)
# The tests wait on programs, windows and threads much of the time, and
# every suite must pass at twice as many as cores anyway.
test_jobs=$((2 * jobs))

# The normal build compiles everything; a sanitizer build only what its
# tests need (label: only the tests carrying it).
run_suite() { # dir sanitize label [ctest args...]
  local dir=$1 san=$2 label=$3; shift 3
  echo "=== build $dir ${san:+(sanitizers: $san)}"
  # CI keeps no debug information in the normal build (a fifth of its
  # compile time); the sanitizer builds keep it for their reports.
  local flags=()
  if [ "${CI:-}" = true ] && [ -z "$san" ]; then
    flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
  fi
  cmake -S . -B "$dir" -G Ninja -DKZ_SANITIZE="$san" "${flags[@]}" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  if [ -z "$san" ]; then
    cmake --build "$dir" -j "$jobs"
  else
    local targets
    targets=$(cmake -DBUILD_DIR="$dir" -DLABEL="$label" -P scripts/test_targets.cmake 2>&1) || { echo "$targets"; exit 1; }
    echo "targets: $(echo $targets | wc -w)"
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" --target $targets
  fi
  echo "=== test $dir"
  # The sanitizer options are for the tests; build-time tools (the image
  # generators) keep their own defaults.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 600 "$@"
}

run_suite build "" ""
run_suite build-asan "address,undefined" ""
run_suite build-tsan "thread" threaded -L threaded

# The file readers under libFuzzer, bounded: KZ_FUZZ_SECONDS per target.
echo "=== fuzz"
KZ_FUZZ_SECONDS=${KZ_FUZZ_SECONDS:-30} bash scripts/fuzz.sh
