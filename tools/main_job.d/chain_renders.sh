#!/usr/bin/env bash
# Renders the test signals through the KZMS-1 XL chain offline, at its
# defaults and at a few working settings, into OUTDIR/KZMS1XL_chain/, and
# prints latency and levels. Fails on any non-finite output sample.
#   bash chain_renders.sh BUILDDIR OUTDIR
set -uo pipefail
build=${1:?usage: chain_renders.sh BUILDDIR OUTDIR}
out=${2:?usage: chain_renders.sh BUILDDIR OUTDIR}
tool="$build/tools/chain_render/chain_render"
if [ ! -x "$tool" ]; then
  echo "chain_render is not built; skipped"
  exit 0
fi
dir="$out/KZMS1XL_chain"
mkdir -p "$dir"
sig="$out/signals"
failed=0
run() { # NAME INPUT [chain_render args...]
  local name=$1 input=$2; shift 2
  local line
  if line=$("$tool" "$input" "$dir/$name.wav" "$@" 2>&1); then
    printf '%-40s %s\n' "$name" "$line"
  else
    printf '%-40s FAILED: %s\n' "$name" "$line"; failed=1
  fi
}
heavy=(--set "CP - Threshold M=-30" --set "CP - Threshold S=-30" --set "CP - Ratio M=0.5" --set "CP - Ratio S=0.5")
for s in sine440 sine_sweep_levels drums noise_bursts silence impulse; do
  run "${s}_defaults" "$sig/$s.wav"
done
run "drums_compressed" "$sig/drums.wav" "${heavy[@]}"
run "drums_compressed_double" "$sig/drums.wav" "${heavy[@]}" --double
run "drums_compressed+20dB_limited" "$sig/drums.wav" "${heavy[@]}" --set "CP - Gain=20"
run "drums_external_key_bursts" "$sig/drums.wav" --sidechain "$sig/noise_bursts.wav" \
  --set "SC - Source - M=1" --set "SC - Source - S=1" "${heavy[@]}"
run "drums_left_right_block137" "$sig/drums.wav" --set "MS Mode On/Off=0" "${heavy[@]}" --block 137
exit $failed
