# The factory presets the KZMS-1 XL bundle ships.
kz_add_test(kzms1xl_factory_presets_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/factory_presets_test.cpp
  LIBS kzms1xl_core kzaudioio)
add_dependencies(kzms1xl_factory_presets_test KZMS1XL_bundle)
target_compile_definitions(kzms1xl_factory_presets_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
