#!/usr/bin/env bash
# Writes a snapshot of every bundle's editor: OUTDIR/<Name>/editor.png.
# Bundles without an editor are listed and skipped.
#   bash editor_snapshots.sh BUILDDIR OUTDIR
set -uo pipefail
build=${1:?usage: editor_snapshots.sh BUILDDIR OUTDIR}
out=${2:?usage: editor_snapshots.sh BUILDDIR OUTDIR}
kzhost="$build/host/kzhost"
shopt -s nullglob
failed=0
for bundle in "$build"/bundles/*.component; do
  name=$(basename "$bundle" .component)
  mkdir -p "$out/$name"
  log="$out/$name/editor.log"
  if "$kzhost" editor "$bundle" --png "$out/$name/editor.png" --frames 30 > "$log" 2>&1; then
    printf '%-24s editor snapshot %s\n' "$name" "$out/$name/editor.png"
  elif grep -q "offers no Cocoa view" "$log"; then
    printf '%-24s no editor\n' "$name"
  else
    printf '%-24s editor snapshot FAILED: %s\n' "$name" "$(tail -n 1 "$log")"
    failed=1
  fi
done
exit $failed
