#!/usr/bin/env bash
# The KZMS-1 XL plug-in through kzhost: renders the drums signal at 44.1, 48
# and 96 kHz with a working setting, checks that each render equals the
# chain's own float render sample for sample, saves the state, restores it
# into a fresh instance and saves again (same bytes), and writes the editor
# snapshot. Into OUTDIR/KZMS1XL_plugin/.
#   bash kzms1xl_plugin.sh BUILDDIR OUTDIR
set -uo pipefail
build=${1:?usage: kzms1xl_plugin.sh BUILDDIR OUTDIR}
out=${2:?usage: kzms1xl_plugin.sh BUILDDIR OUTDIR}
kzhost="$build/host/kzhost"
chain="$build/tools/chain_render/chain_render"
gen="$build/tools/gen_signals/gen_signals"
bundle="$build/bundles/KZMS1XL.component"
if [ ! -d "$bundle" ] || [ ! -x "$chain" ]; then
  echo "KZMS1XL bundle or chain_render not built; skipped"
  exit 0
fi
dir="$out/KZMS1XL_plugin"
mkdir -p "$dir"
failed=0
settings=(--set "CP - Threshold M=-30" --set "CP - Threshold S=-24" --set "CP - Ratio M=0.4" --set "CP - Ratio S=0.45"
  --set "CP - Gain=6" --set "LIM - Type=0")
for rate in 44100 48000 96000; do
  sig="$dir/signals_$rate"
  mkdir -p "$sig"
  "$gen" "$sig" --rate "$rate" --seconds 6 > /dev/null || { echo "signals at $rate failed"; failed=1; continue; }
  line=$("$kzhost" render "$bundle" "$sig/drums.wav" "$dir/drums_$rate.wav" --format float "${settings[@]}" 2>&1 |
    grep -o 'latency [0-9]* samples')
  "$chain" "$sig/drums.wav" "$dir/drums_${rate}_chain.wav" "${settings[@]}" > /dev/null
  # The data chunks must match byte for byte.
  if python3 - "$dir/drums_$rate.wav" "$dir/drums_${rate}_chain.wav" <<'PY'
import struct, sys
def data(path):
    d = open(path, 'rb').read()
    i = 12
    while i + 8 <= len(d):
        n = struct.unpack('<I', d[i + 4:i + 8])[0]
        if d[i:i + 4] == b'data':
            return d[i + 8:i + 8 + n]
        i += 8 + n + (n & 1)
    return None
a, b = data(sys.argv[1]), data(sys.argv[2])
sys.exit(0 if a is not None and a == b else 1)
PY
  then
    same="identical to the chain"
  else
    same="DIFFERS from the chain"; failed=1
  fi
  printf '%-8s %-22s %s\n' "$rate Hz" "$line" "$same"
  rm -rf "$sig"
done
"$kzhost" render "$bundle" "$out/signals/drums.wav" "$dir/state_render.wav" --quiet "${settings[@]}" \
  --save-state "$dir/state1.aupreset" > /dev/null 2>&1 &&
"$kzhost" render "$bundle" "$out/signals/drums.wav" "$dir/state_render2.wav" --quiet \
  --state "$dir/state1.aupreset" --save-state "$dir/state2.aupreset" > /dev/null 2>&1
if cmp -s "$dir/state1.aupreset" "$dir/state2.aupreset"; then
  echo "state saved, restored into a fresh instance and saved again: same bytes"
else
  echo "state round trip FAILED"; failed=1
fi
if "$kzhost" editor "$bundle" --png "$dir/editor.png" --frames 30 > "$dir/editor.log" 2>&1; then
  echo "editor snapshot $dir/editor.png"
else
  echo "editor snapshot FAILED: $(tail -n 1 "$dir/editor.log")"; failed=1
fi
exit $failed
