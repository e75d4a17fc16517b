#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the threaded
# tests under ThreadSanitizer; then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

run_suite() { # dir sanitize [ctest args...]
  local dir=$1 san=$2; shift 2
  echo "=== build $dir ${san:+(sanitizers: $san)}"
  cmake -S . -B "$dir" -G Ninja -DKZ_SANITIZE="$san" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs"
  echo "=== test $dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite build ""
run_suite build-asan "address,undefined"
run_suite build-tsan "thread" -L threaded

# The file readers under libFuzzer, bounded: KZ_FUZZ_SECONDS per target.
echo "=== fuzz"
KZ_FUZZ_SECONDS=${KZ_FUZZ_SECONDS:-30} bash scripts/fuzz.sh
