# The fuzz targets: name, sources (relative to the repository root), include
# folders and extra compile and link options. Shared by the libFuzzer build (tests/fuzz/CMakeLists.txt,
# clang, run by scripts/fuzz.sh) and the replay tests of the normal build,
# which run every kept input in tests/fuzz/corpus/<name>/ through the same
# entry point.
set(KZ_FUZZ_TARGETS preset_file ini state_doc chain)

set(KZ_FUZZ_preset_file_SOURCES
  tests/fuzz/fuzz_preset_file.cpp
  vlCommon/presets/VLPresetFile.cpp
  vlCommon/plugin/vl_statedoc.cpp
  framework/ByteChunk.cpp)
set(KZ_FUZZ_preset_file_INCLUDES vlCommon/presets vlCommon/plugin framework)

set(KZ_FUZZ_ini_SOURCES
  tests/fuzz/fuzz_ini.cpp
  platform/swell/swell_profile.cpp)
set(KZ_FUZZ_ini_INCLUDES platform)

set(KZ_FUZZ_state_doc_SOURCES
  tests/fuzz/fuzz_state_doc.cpp
  vlCommon/plugin/vl_statedoc.cpp)
set(KZ_FUZZ_state_doc_INCLUDES vlCommon/plugin)

# The KZ-1 chain (what keeps the chain headers building with clang too).
set(KZ_FUZZ_chain_SOURCES
  tests/fuzz/fuzz_chain.cpp
  kz1/KZ1_Core.cpp
  kz1/KZ1_Params.cpp
  framework/IParam.cpp
  vlCommon/dsp/vl_simd.cpp
  vlCommon/dsp/vl_simd_baseline.cpp
  vlCommon/dsp/vl_simd_avx2.cpp
  vlCommon/dsp/vl_simd_avx512.cpp)
set(KZ_FUZZ_chain_INCLUDES kz1 vlCommon/plugin vlCommon/chain vlCommon/editor vlCommon/dsp framework platform)
