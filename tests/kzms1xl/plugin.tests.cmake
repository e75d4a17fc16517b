# The KZMS-1 XL plug-in object: notices, meters, JSON state, preset switches.
kz_add_test(kzms1xl_plugin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_test.cpp
  LIBS kzms1xl_core
  THREADED)
kz_add_test(kzms1xl_layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
  LIBS kzms1xl_core)
add_dependencies(kzms1xl_layout_test KZMS1XL_bundle)
target_compile_definitions(kzms1xl_layout_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")

# The bundle as a host drives it.
kz_add_test(kzms1xl_bundle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bundle_test.cpp
  LIBS kzhostlib
  THREADED)
target_compile_definitions(kzms1xl_bundle_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
add_dependencies(kzms1xl_bundle_test KZMS1XL_bundle)
# Every check of the command, the editor's included (also under the
# sanitizers: leaks, races).
add_test(NAME kzhost_validate_KZMS1XL COMMAND kzhost validate ${KZ_BUNDLE_DIR}/KZMS1XL.component)
set_tests_properties(kzhost_validate_KZMS1XL PROPERTIES LABELS threaded)
