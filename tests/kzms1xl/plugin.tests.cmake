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
