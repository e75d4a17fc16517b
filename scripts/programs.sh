# The programs the build, the main job and the tests run that a minimal
# Debian 12 may lack (coreutils, sed, grep, diffutils and the like are always
# there), each with the Debian package that has it and what needs it.
# Sourced: scripts/deps.sh installs the packages; the scripts that run the
# programs call kz_require first, so a missing one stops them at once with
# its name.
kz_programs=(
  # program  package          needed by
  "cmake     cmake            build"
  "ninja     ninja-build      build"
  "g++       build-essential  build"
  "pkg-config pkg-config      build"
  "python3   python3          main"
  "Xvfb      xvfb             test"
  "clang++   clang            fuzz"
)

# The packages of the programs, one per line.
kz_program_packages() {
  local entry
  for entry in "${kz_programs[@]}"; do
    read -r _ package _ <<< "$entry"
    echo "$package"
  done
}

# kz_require WHO NEED...: says "WHO: PROGRAM is missing (...)" for every
# program that one of the NEEDs (build, main, test, fuzz) runs and PATH lacks;
# returns 1 when one is missing.
kz_require() {
  local who=$1 entry program package need wanted missing=0
  shift
  for entry in "${kz_programs[@]}"; do
    read -r program package need <<< "$entry"
    for wanted in "$@"; do
      if [ "$need" = "$wanted" ] && ! command -v "$program" > /dev/null 2>&1; then
        echo "$who: $program is missing (install it with scripts/deps.sh; Debian package $package)" >&2
        missing=1
      fi
    done
  done
  return $missing
}
