#!/usr/bin/env bash
# The main job: generates test signals, then for every plug-in bundle in the
# build runs `kzhost info`, `kzhost validate` and `kzhost render` over the
# signals, and prints a level/latency/NaN summary of each render. Further
# steps (editor snapshots and the like) go in tools/main_job.d/*.sh; each is
# run as `bash STEP BUILDDIR OUTDIR` after the renders.
#   bash tools/main_job.sh BUILDDIR OUTDIR
set -uo pipefail
build=${1:?usage: main_job.sh BUILDDIR OUTDIR}
out=${2:?usage: main_job.sh BUILDDIR OUTDIR}
source "$(dirname "$0")/../scripts/programs.sh"
kz_require "main job" main || exit 1
kzhost="$build/host/kzhost"
gen="$build/tools/gen_signals/gen_signals"
for tool in "$kzhost" "$gen"; do
  if [ ! -x "$tool" ]; then
    echo "main_job: $tool is not built" >&2
    exit 1
  fi
done

# The plug-ins keep their configuration in the Application Support folder:
# point both domains into the output so the job never touches a real home.
export KZ_LOCAL_DOMAIN_DIR="$(cd "$out" && pwd)/appsupport/local"
export KZ_USER_DOMAIN_DIR="$(cd "$out" && pwd)/appsupport/user"
mkdir -p "$KZ_LOCAL_DOMAIN_DIR" "$KZ_USER_DOMAIN_DIR"

signals="$out/signals"
mkdir -p "$signals"
"$gen" "$signals" --seconds 6 > /dev/null || { echo "main_job: signal generation failed" >&2; exit 1; }

shopt -s nullglob
bundles=("$build"/bundles/*.component)
if [ ${#bundles[@]} -eq 0 ]; then
  echo "main_job: no plug-in bundles in $build/bundles"
fi

failed=0
summary=()
# render NAME IN [extra kzhost args...]: one render into the bundle's folder.
render() {
  local bundle=$1 dir=$2 name=$3 input=$4; shift 4
  local log="$dir/$name.log"
  if "$kzhost" render "$bundle" "$input" "$dir/$name.wav" --quiet "$@" > "$log" 2>&1; then
    local lat levels clipped
    lat=$(sed -n 's/.*latency \([0-9-]*\) samples.*/\1/p' "$log")
    levels=$(sed -n 's/^levels: //p' "$log")
    # The levels are the file's; what an integer file clipped is said too.
    clipped=$(sed -n 's/^kzhost: warning: \([0-9]*\) samples beyond full scale were clipped in .*, up to \([0-9.]*\) dB over it.*/CLIPPED: \1 samples, up to \2 dB over full scale/p' "$log")
    summary+=("$(printf '%-24s %-28s latency %5s  %s' "$(basename "$bundle" .component)" "$name" "$lat" "$levels${clipped:+  $clipped}")")
  else
    failed=1
    summary+=("$(printf '%-24s %-28s FAILED: %s' "$(basename "$bundle" .component)" "$name" "$(tail -n 1 "$log")")")
  fi
}

for bundle in "${bundles[@]}"; do
  name=$(basename "$bundle" .component)
  dir="$out/$name"
  mkdir -p "$dir"
  echo "=== $name"
  if ! "$kzhost" info "$bundle" > "$dir/info.txt" 2>&1; then
    echo "info failed:"; cat "$dir/info.txt"; failed=1; continue
  fi
  if "$kzhost" validate "$bundle" > "$dir/validate.txt" 2>&1; then
    tail -n 1 "$dir/validate.txt"
  else
    grep -E '^FAIL|FAILED' "$dir/validate.txt"; failed=1
  fi
  for s in sine440 sine_sweep_levels drums noise_bursts silence impulse; do
    render "$bundle" "$dir" "$s" "$signals/$s.wav"
  done
  # The side-chain bus, where the plug-in has one.
  if grep -q '^Buses: *[2-9] in' "$dir/info.txt"; then
    render "$bundle" "$dir" "drums+sidechain_bursts" "$signals/drums.wav" --sidechain "$signals/noise_bursts.wav"
  fi
  render "$bundle" "$dir" "drums_float_block137" "$signals/drums.wav" --format float --block 137
done

echo "=== render summary (peak, RMS, non-finite and denormal output samples)"
printf '%s\n' "${summary[@]}"

for step in "$(dirname "$0")"/main_job.d/*.sh; do
  echo "=== $(basename "$step" .sh)"
  bash "$step" "$build" "$out" || { echo "main_job: $step failed"; failed=1; }
done
exit $failed
