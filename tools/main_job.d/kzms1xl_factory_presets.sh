#!/usr/bin/env bash
# Three KZMS-1 XL factory presets on the 20 s demo mix (drums, bass line,
# stereo pad): renders through KZMS1XL.component with each preset opened by
# the plug-in itself (kzhost render --preset), prints levels and the
# compressors' gain reduction (the wet path against the same settings at
# 1:1), and writes an editor snapshot with the preset chosen from the preset
# menu. Into OUTDIR/KZMS1XL_presets/.
#   bash kzms1xl_factory_presets.sh BUILDDIR OUTDIR
set -uo pipefail
build=${1:?usage: kzms1xl_factory_presets.sh BUILDDIR OUTDIR}
out=${2:?usage: kzms1xl_factory_presets.sh BUILDDIR OUTDIR}
kzhost="$build/host/kzhost"
gen="$build/tools/gen_signals/gen_signals"
bundle="$build/bundles/KZMS1XL.component"
factory="$bundle/Contents/Resources/Factory Presets - KZMS1XL"
if [ ! -d "$factory" ] || ! command -v python3 > /dev/null; then
  echo "KZMS1XL factory presets (or python3) not there; skipped"
  exit 0
fi
dir="$out/KZMS1XL_presets"
mkdir -p "$dir/signals"
"$gen" "$dir/signals" --seconds 20 > /dev/null || { echo "demo signal failed"; exit 1; }
demo="$dir/signals/demo.wav"
failed=0

# peak, RMS and crest of a float WAV, after the first second.
levels() {
  python3 - "$1" <<'PY'
import math, struct, sys
d = open(sys.argv[1], 'rb').read()
i, fmt, data = 12, None, None
while i + 8 <= len(d):
    tag, n = d[i:i + 4], struct.unpack('<I', d[i + 4:i + 8])[0]
    if tag == b'fmt ': fmt = struct.unpack('<HHIIHH', d[i + 8:i + 24])
    if tag == b'data': data = d[i + 8:i + 8 + n]
    i += 8 + n + (n & 1)
rate = fmt[2]
x = struct.unpack('<%df' % (len(data) // 4), data)[2 * rate:]
peak = max(abs(v) for v in x)
rms = math.sqrt(sum(v * v for v in x) / len(x))
print('%.2f %.2f %.2f' % (20 * math.log10(peak), 20 * math.log10(rms), 20 * math.log10(peak / rms)))
PY
}

read -r ipk irms icrest < <("$kzhost" render "$bundle" "$demo" "$dir/demo_bypassed.wav" --format float --quiet \
  --set "Bypass On/Off=on" > /dev/null 2>&1 && levels "$dir/demo_bypassed.wav")
printf '%-36s peak %7s dBFS  RMS %7s dBFS  crest %6s dB\n' "demo mix (bypassed)" "$ipk" "$irms" "$icrest"

for preset in "Mix Bus/Gentle Glue" "Mastering/Brickwall -0.3 dB" "Drums/Smash (parallel, dry-wet)"; do
  file="$factory/$preset.kzms1xl"
  tag=$(basename "$preset" | tr -c 'A-Za-z0-9.\n-' '_')
  # The plug-in opens the file itself, through its File menu.
  args=(--preset "$file")
  if ! "$kzhost" render "$bundle" "$demo" "$dir/$tag.wav" --format float --quiet "${args[@]}" > "$dir/$tag.log" 2>&1; then
    echo "$preset: render FAILED: $(tail -n 1 "$dir/$tag.log")"; failed=1; continue
  fi
  read -r pk rms crest < <(levels "$dir/$tag.wav")
  # Gain reduction: the wet path alone, compressed against 1:1.
  "$kzhost" render "$bundle" "$demo" "$dir/${tag}_wet.wav" --format float --quiet "${args[@]}" \
    --set "CP - Dry/Wet=100" > /dev/null 2>&1
  "$kzhost" render "$bundle" "$demo" "$dir/${tag}_wet_1to1.wav" --format float --quiet "${args[@]}" \
    --set "CP - Dry/Wet=100" --set "CP - Ratio M=0" --set "CP - Ratio S=0" > /dev/null 2>&1
  read -r _ wrms _ < <(levels "$dir/${tag}_wet.wav")
  read -r _ lrms _ < <(levels "$dir/${tag}_wet_1to1.wav")
  gr=$(python3 -c "print('%.2f' % ($lrms - $wrms))")
  rm -f "$dir/${tag}_wet.wav" "$dir/${tag}_wet_1to1.wav"
  printf '%-36s peak %7s dBFS  RMS %7s dBFS  crest %6s dB  gain reduction %6s dB\n' "$preset" "$pk" "$rms" "$crest" "$gr"
  if ! "$kzhost" editor "$bundle" --png "$dir/$tag.png" --frames 10 --menu "Factory Presets/$preset" \
      --click 80,14 > "$dir/${tag}_editor.log" 2>&1; then
    echo "$preset: editor snapshot FAILED: $(tail -n 1 "$dir/${tag}_editor.log")"; failed=1
  fi
done
rm -rf "$dir/signals"
exit $failed
