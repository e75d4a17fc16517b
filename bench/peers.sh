#!/usr/bin/env bash
# Side-by-side speed of the KZMS-1 XL against the open LV2 plug-ins that do
# the same job together (a mid/side compressor, a phase rotator and a
# look-ahead limiter, run in ffmpeg), over one 60 s stereo 48 kHz file.
#
#   bash bench/peers.sh [BUILD_DIR]       (default: build)
#
# Five interleaved rounds of four runs, whole-process CPU (user + sys), the
# median of each:
#   ours    kzhost render KZMS1XL.component at working settings
#           (tools/chain_render when the bundle is not built)
#   floor   the same, bypassed: our file reading and writing
#   peers   ffmpeg with LSP compressor_ms, x42 phaserotate, LSP limiter_stereo
#   copy    ffmpeg converting the file to float WAV: its file handling
# and prints the ratios ours/peers (whole process), (ours - floor) /
# (peers - copy) (processing only) and floor/copy (I/O). Settings and
# figures: bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${KZ_PEER_ROUNDS:-5}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
missing=()
for p in ffmpeg lsp-plugins-lv2 x42-plugins; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The test file: our own generated drum loop (program-like: transients,
# bass, silence), 60 s, stereo, 48 kHz, 24-bit.
"$build/tools/gen_signals/gen_signals" "$work/signals" --rate 48000 --seconds 60 > /dev/null
in="$work/signals/drums.wav"

# Working settings: both compressors compressing, the RMS limiter limiting.
ours_set=(--set "IN - Gain=12" --set "CP - Threshold M=-30" --set "CP - Ratio M=0.6"
          --set "CP - Threshold S=-35" --set "CP - Ratio S=0.45" --set "CP - Attack M=20"
          --set "CP - Release S=30" --set "LIM - Release=40" --set "CP - Gain=6")
bundle="$build/bundles/KZMS1XL.component"
if [ -d "$bundle" ]; then
  ours_what="kzhost render KZMS1XL.component"
  ours() { "$build/host/kzhost" render "$bundle" "$in" "$1" --format float --quiet "${@:2}"; }
else
  ours_what="tools/chain_render"
  ours() { "$build/tools/chain_render/chain_render" "$in" "$1" "${@:2}" > /dev/null; }
fi

# The peers at matching settings: +12 dB in, thresholds -30/-35 dB, ratios
# 20 (ours over-compresses mid at 0.6) and 10, attack 0.26/5.2 ms, release
# 60/28 ms, +6 dB out; 30 degrees of rotation; limiter at 0 dBFS with
# 0.73 ms look-ahead, no level regulation or boost.
comp='http\\://lsp-plug.in/plugins/lv2/compressor_ms:c=g_in=3.981|g_out=1.995|al_m=0.03162|cr_m=20|at_m=0.26|rt_m=60|al_s=0.01778|cr_s=10|at_s=5.2|rt_s=28'
rot='http\\://gareus.org/oss/lv2/phaserotate#stereo:c=angleL=30|angleR=30'
lim='http\\://lsp-plug.in/plugins/lv2/limiter_stereo:c=th=1|lk=0.73|alr=0|boost=0'
peers() { ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in" -af "lv2=p=$comp,lv2=p=$rot,lv2=p=$lim" -c:a pcm_f32le "$1"; }
copy() { ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in" -c:a pcm_f32le "$1"; }

# Peak and RMS of a file (dBFS), after an optional filter chain.
levels() { # file [filter]
  local af="astats=measure_perchannel=none:measure_overall=Peak_level+RMS_level"
  [ -n "${2:-}" ] && af="$2,$af"
  ffmpeg -nostdin -hide_banner -i "$1" -af "$af" -f null - 2>&1 |
    awk '/Peak level dB/ {p=$NF} /RMS level dB/ {r=$NF} END {printf "peak %6.2f rms %6.2f", p, r}'
}

echo "machine: $(grep -m1 "model name" /proc/cpuinfo | cut -d: -f2 | sed "s/^ *//"), $(grep -c ^processor /proc/cpuinfo) cores, $(uptime | sed "s/.*load/load/")"
echo "ours: $ours_what ($build)"
echo
echo "--- levels (dBFS): each stage acts"
echo "input                        $(levels "$in")"
echo "input +12 dB                 $(levels "$in" volume=12dB)"
echo "LSP compressor_ms            $(levels "$in" "lv2=p=$comp")   (vs input +18 dB: compressed)"
echo "x42 phaserotate              $(levels "$in" "lv2=p=$rot")   (same RMS, other peak)"
echo "LSP limiter_stereo on +12 dB $(levels "$in" "volume=12dB,lv2=p=$lim")   (peak held at 0)"
peers "$work/peers.wav"
ours "$work/ours.wav" "${ours_set[@]}" > /dev/null 2>&1
ours "$work/ours-bypass.wav" --set "Bypass On/Off=1" > /dev/null 2>&1
echo "peers, whole chain           $(levels "$work/peers.wav")"
echo "ours, working                $(levels "$work/ours.wav")"
echo "ours, bypassed               $(levels "$work/ours-bypass.wav")"

# Whole-process CPU seconds (user + sys) of one command.
cpu() {
  local t
  t=$( { TIMEFORMAT='%3U %3S'; time "$@" > /dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] + a[2] }'
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

t_ours="" t_floor="" t_peers="" t_copy=""
for r in $(seq 1 "$rounds"); do
  t_ours+=" $(cpu ours "$work/o.wav" "${ours_set[@]}")"
  t_peers+=" $(cpu peers "$work/p.wav")"
  t_floor+=" $(cpu ours "$work/f.wav" --set "Bypass On/Off=1")"
  t_copy+=" $(cpu copy "$work/c.wav")"
done
m_ours=$(echo "$t_ours" | median)
m_floor=$(echo "$t_floor" | median)
m_peers=$(echo "$t_peers" | median)
m_copy=$(echo "$t_copy" | median)

echo
echo "--- CPU seconds (user + sys), $rounds interleaved rounds: median (all)"
printf "ours   %6.3f  (%s)\n" "$m_ours" "${t_ours# }"
printf "floor  %6.3f  (%s)\n" "$m_floor" "${t_floor# }"
printf "peers  %6.3f  (%s)\n" "$m_peers" "${t_peers# }"
printf "copy   %6.3f  (%s)\n" "$m_copy" "${t_copy# }"
awk -v o="$m_ours" -v f="$m_floor" -v p="$m_peers" -v c="$m_copy" 'BEGIN {
  printf "\nwhole process   ours/peers                    %.2f  (target <= 0.6)\n", o / p
  printf "processing only (ours-floor)/(peers-copy)     %.2f  (target <= 0.5)\n", (o - f) / (p - c)
  printf "I/O floor       floor/copy                    %.2f  (target <= 1.5)\n", f / c
  printf "per stereo frame: ours %.0f ns, peers %.0f ns of processing\n", (o - f) / 2880000 * 1e9, (p - c) / 2880000 * 1e9
}'

# The chain alone, in the same run: its float working case against the same
# with the scalar maths, and bypassed (medians of interleaved repetitions).
bench="$build/bench/chain_bench"
if [ -x "$bench" ]; then
  echo
  echo "--- chain_bench (ns per stereo frame, medians)"
  "$bench" --benchmark_filter='BM_ChainFloatStereo48k($|ScalarMaths|Bypass)' --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.3 2>/dev/null |
    awk '/_median/ { for (i = 1; i <= NF; ++i) if ($i ~ /^ns_per_frame=/) { sub("ns_per_frame=", "", $i); sub("ns", "", $i); v[$1] = $i } }
         END {
           w = v["BM_ChainFloatStereo48k_median"]; s = v["BM_ChainFloatStereo48kScalarMaths_median"]
           b = v["BM_ChainFloatStereo48kBypass_median"]
           printf "working %.1f, scalar maths %.1f, bypass %.1f; working/scalar maths %.2f (target <= 0.5)\n", w, s, b, w / s
         }'
fi
