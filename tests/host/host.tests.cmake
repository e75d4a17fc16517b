# The host's audio files, property lists, signals and command line.
kz_add_test(host_audioio_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/audioio_test.cpp LIBS kzaudioio)
kz_add_test(host_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp ${CMAKE_CURRENT_LIST_DIR}/classinfo_test.cpp LIBS kzhostlib)
target_compile_definitions(host_cli_test PRIVATE KZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# kzhost driving the test plug-in bundles.
kz_add_test(host_bundle_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/kzhost_bundle_test.cpp LIBS kzhostlib)
target_compile_definitions(host_bundle_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
add_dependencies(host_bundle_test TestPlug_bundle TestPlugMono_bundle)
# The command itself, as a user runs it.
add_test(NAME kzhost_validate_TestPlug COMMAND kzhost validate ${KZ_BUNDLE_DIR}/TestPlug.component)
# The validator's render-thread checks, also under ThreadSanitizer.
kz_add_test(host_traffic_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/traffic_test.cpp LIBS kzhostlib THREADED)
target_compile_definitions(host_traffic_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
add_dependencies(host_traffic_test TestPlug_bundle TestPlugMono_bundle KZMS1XL_bundle KZMS1_bundle KZ1_bundle)
# The built kzhost as a user runs it: files, refusals and messages.
kz_add_test(host_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/kzhost_program_test.cpp LIBS kzaudioio)
target_include_directories(host_program_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(host_program_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}"
  KZHOST_PROGRAM="$<TARGET_FILE:kzhost>" GEN_SIGNALS_PROGRAM="$<TARGET_FILE:gen_signals>")
add_dependencies(host_program_test kzhost gen_signals TestPlug_bundle TestEditor_bundle KZMS1XL_bundle KZ1_bundle)
