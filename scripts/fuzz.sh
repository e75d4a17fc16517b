#!/usr/bin/env bash
# Fuzzes the file readers with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): every target of tests/fuzz/targets.cmake for
# a bounded time each.
#
#   bash scripts/fuzz.sh [seconds]     seconds per target; default
#                                      $KZ_FUZZ_SECONDS, else 30
#
# The corpus grows in build-fuzz/corpus/<target> (kept between runs), seeded
# from tests/fuzz/corpus/<target>. A crash stops the run with the input in
# build-fuzz/artifacts/; once fixed, keep it as a regression input: hex text
# in tests/fuzz/corpus/<target>/<name>.hex (od -An -tx1 -v <file>).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/programs.sh
kz_require fuzz build fuzz || exit 1
seconds=${1:-${KZ_FUZZ_SECONDS:-30}}
dir=${KZ_FUZZ_BUILD:-build-fuzz}
mkdir -p "$dir"
cmake -S tests/fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$(nproc)"
mkdir -p "$dir/artifacts"
for target in $(tr ';' ' ' < "$dir/targets.txt"); do
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus"
  for seed in tests/fuzz/corpus/"$target"/*; do
    [ -f "$seed" ] && "$dir/fuzz_hex2bin" "$seed" "$corpus/seed-$(basename "$seed")"
  done
  echo "=== fuzz $target for ${seconds}s"
  "$dir/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$target-" "$corpus" 2>&1 | tail -n 12
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "fuzz $target failed; input in $dir/artifacts/"
    exit "$status"
  fi
done
