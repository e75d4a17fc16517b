#!/usr/bin/env bash
# Installs the Debian packages the build, the main job and the tests need;
# does nothing when they are all there.
set -euo pipefail
source "$(dirname "$0")/programs.sh"
# The programs' packages (scripts/programs.sh), then libraries, fonts and
# the rest.
mapfile -t pkgs < <(kz_program_packages)
pkgs+=(libpng-dev libjpeg-dev zlib1g-dev
      libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev nlohmann-json3-dev
      libx11-dev libxtst-dev libcairo2-dev libfreetype-dev libfontconfig-dev fonts-liberation2 xauth locales
      libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
if [ ${#missing[@]} -gt 0 ] && [ -n "$SUDO" ] && ! command -v sudo > /dev/null 2>&1; then
  echo "deps: installing ${missing[*]} needs root: run scripts/deps.sh as root (sudo is missing)" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A decimal-comma locale, so tests can prove typed numbers ignore the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "deps: could not make the de_DE.UTF-8 locale"
fi
