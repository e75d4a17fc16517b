# The editor commands through kzhost's editor session, on the bundle.
kz_add_test(kzms1xl_commands_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands_host_test.cpp
  LIBS kzhostlib
  THREADED)
add_dependencies(kzms1xl_commands_host_test KZMS1XL_bundle kzhost)
target_compile_definitions(kzms1xl_commands_host_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}"
  KZHOST_PROGRAM="$<TARGET_FILE:kzhost>" KZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
