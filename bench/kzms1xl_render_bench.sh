#!/usr/bin/env bash
# Whole-process cost of a 60 s stereo 48 kHz render through the KZMS1XL
# bundle in kzhost, against tools/chain_render over the same file and
# settings (the chain alone, the baseline of the same run). Runs each five
# times interleaved and compares the fastest runs; fails above 5 % more.
#   bash kzms1xl_render_bench.sh BUILDDIR
set -euo pipefail
build=${1:?usage: kzms1xl_render_bench.sh BUILDDIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/gen_signals/gen_signals" "$work" --rate 48000 --seconds 60 > /dev/null
in="$work/drums.wav"
set_args=(--set "CP - Threshold M=-30" --set "CP - Threshold S=-30" --set "CP - Ratio M=0.5" --set "CP - Ratio S=0.5")
# CPU time (user + system) of a whole process: steadier than the wall clock
# on a busy machine, and what the render costs.
cpu() { # cmd...
  local TIMEFORMAT='%3U %3S'
  { time "$@" > /dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}'
}
best_host=1e9 best_chain=1e9
for run in 1 2 3 4 5; do
  c=$(cpu "$build/tools/chain_render/chain_render" "$in" "$work/chain.wav" "${set_args[@]}")
  h=$(cpu "$build/host/kzhost" render "$build/bundles/KZMS1XL.component" "$in" "$work/host.wav" --format float \
    --quiet "${set_args[@]}")
  best_chain=$(echo "$c $best_chain" | awk '{print ($1<$2)?$1:$2}')
  best_host=$(echo "$h $best_host" | awk '{print ($1<$2)?$1:$2}')
done
ratio=$(echo "$best_host $best_chain" | awk '{printf "%.3f", $1/$2}')
echo "CPU time: kzhost render ${best_host}s, chain_render ${best_chain}s: ratio $ratio (limit 1.05)"
awk -v r="$ratio" 'BEGIN { exit (r <= 1.05) ? 0 : 1 }'
