#!/usr/bin/env bash
# The KZ-1 in every channel configuration it lists: renders the drums signal
# (its left channel for the mono-input layouts) with a working setting and an
# external key where the layout has key inputs, into OUTDIR/KZ1_layouts/, and
# checks that the mono-output render of "2-1" is the mean of the stereo one.
#   bash kz1_layouts.sh BUILDDIR OUTDIR
set -uo pipefail
build=${1:?usage: kz1_layouts.sh BUILDDIR OUTDIR}
out=${2:?usage: kz1_layouts.sh BUILDDIR OUTDIR}
kzhost="$build/host/kzhost"
bundle="$build/bundles/KZ1.component"
sig="$out/signals"
if [ ! -d "$bundle" ] || [ ! -f "$sig/drums.wav" ]; then
  echo "KZ1 bundle or signals missing; skipped"
  exit 0
fi
dir="$out/KZ1_layouts"
mkdir -p "$dir"
failed=0
settings=(--set "CP - Threshold=-30" --set "CP - Ratio=0.6" --set "IN - Gain=6" --format float --quiet)
python3 - "$sig/drums.wav" "$dir/drums_mono.wav" "$sig/noise_bursts.wav" "$dir/key_mono.wav" <<'PY' || exit 1
import struct, sys
# Left channel of a WAV file (any PCM/float format: copy the header, keep
# every other sample of the data chunk).
def left(src, dst):
    d = open(src, 'rb').read()
    i, fmt = 12, None
    while i + 8 <= len(d):
        cid, n = d[i:i + 4], struct.unpack('<I', d[i + 4:i + 8])[0]
        if cid == b'fmt ':
            fmt = bytearray(d[i + 8:i + 8 + n])
        if cid == b'data':
            ch, bits = struct.unpack('<H', fmt[2:4])[0], struct.unpack('<H', fmt[14:16])[0]
            w = bits // 8
            body = d[i + 8:i + 8 + n]
            mono = b''.join(body[k:k + w] for k in range(0, len(body), w * ch))
            fmt[2:4] = struct.pack('<H', 1)
            rate = struct.unpack('<I', fmt[4:8])[0]
            fmt[8:12] = struct.pack('<I', rate * w)
            fmt[12:14] = struct.pack('<H', w)
            out = b'fmt ' + struct.pack('<I', len(fmt)) + bytes(fmt) + b'data' + struct.pack('<I', len(mono)) + mono
            open(dst, 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(out)) + b'WAVE' + out)
            return
        i += 8 + n + (n & 1)
    sys.exit('no data chunk in ' + src)
left(sys.argv[1], sys.argv[2])
left(sys.argv[3], sys.argv[4])
PY
render() { # LAYOUT INPUT [args]
  local layout=$1 input=$2; shift 2
  local line
  if line=$("$kzhost" render "$bundle" "$input" "$dir/drums_$layout.wav" --layout "$layout" "${settings[@]}" "$@" 2>&1); then
    printf '%-24s layout %-4s %s\n' KZ1 "$layout" "$(echo "$line" | sed -n 's/^levels: //p')"
  else
    printf '%-24s layout %-4s FAILED: %s\n' KZ1 "$layout" "$(echo "$line" | tail -n 1)"
    failed=1
  fi
}
render 1-1 "$dir/drums_mono.wav"
render 1-2 "$dir/drums_mono.wav"
render 2-1 "$sig/drums.wav"
render 2-2 "$sig/drums.wav"
render 3-1 "$sig/drums.wav" --sidechain "$dir/key_mono.wav" --set "SC - Source=External"
render 4-2 "$sig/drums.wav" --sidechain "$sig/noise_bursts.wav" --set "SC - Source=External"
if python3 - "$dir/drums_2-1.wav" "$dir/drums_2-2.wav" <<'PY'
import array, struct, sys
def samples(path):
    d = open(path, 'rb').read()
    i = 12
    while i + 8 <= len(d):
        n = struct.unpack('<I', d[i + 4:i + 8])[0]
        if d[i:i + 4] == b'data':
            return array.array('f', d[i + 8:i + 8 + n])
        i += 8 + n + (n & 1)
mono, stereo = samples(sys.argv[1]), samples(sys.argv[2])
mean = array.array('f', [(stereo[k] + stereo[k + 1]) * 0.5 for k in range(0, len(stereo), 2)])
sys.exit(0 if mono == mean else 1)
PY
then
  echo "KZ1 layout 2-1 is the mean of 2-2: yes"
else
  echo "KZ1 layout 2-1 is the mean of 2-2: NO"
  failed=1
fi
exit $failed
