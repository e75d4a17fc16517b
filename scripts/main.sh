#!/usr/bin/env bash
# Builds everything and runs the main job: renders test signals through
# each plug-in bundle with the command-line host and writes the editor
# snapshots, all into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/programs.sh
kz_require main build main || exit 1
cmake -S . -B build -G Ninja > /dev/null
cmake --build build -j "$(nproc)"
mkdir -p out
if [ -x tools/main_job.sh ] || [ -f tools/main_job.sh ]; then
  bash tools/main_job.sh build out
else
  echo "built; nothing to render yet"
fi
