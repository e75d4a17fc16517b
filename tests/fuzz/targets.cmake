# The fuzz targets: name, sources (relative to the repository root) and
# include folders. Shared by the libFuzzer build (tests/fuzz/CMakeLists.txt,
# clang, run by scripts/fuzz.sh) and the replay tests of the normal build,
# which run every kept input in tests/fuzz/corpus/<name>/ through the same
# entry point.
set(KZ_FUZZ_TARGETS preset_file ini state_doc)

set(KZ_FUZZ_preset_file_SOURCES
  tests/fuzz/fuzz_preset_file.cpp
  vlCommon/VLPresetFile.cpp
  vlCommon/vl_statedoc.cpp
  framework/ByteChunk.cpp)
set(KZ_FUZZ_preset_file_INCLUDES vlCommon framework)

set(KZ_FUZZ_ini_SOURCES
  tests/fuzz/fuzz_ini.cpp
  platform/swell/swell_profile.cpp)
set(KZ_FUZZ_ini_INCLUDES platform)

set(KZ_FUZZ_state_doc_SOURCES
  tests/fuzz/fuzz_state_doc.cpp
  vlCommon/vl_statedoc.cpp)
set(KZ_FUZZ_state_doc_INCLUDES vlCommon)
