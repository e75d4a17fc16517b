# Configuration, preset files, worker threads and menus.
kz_add_test(presets_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/preset_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp
  LIBS kzvl_presets testplug kzheadlessgraphics)
kz_add_test(presets_threaded_tests THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/threaded_ui_test.cpp
  LIBS kzvl_presets testplug kzheadlessgraphics)
# The KZMS-1 XL bundle through kzhost: configuration and autoload preset.
if(TARGET kzhost AND TARGET KZMS1XL_bundle)
  kz_add_test(presets_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/presets_host_test.cpp)
  target_include_directories(presets_host_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
  target_compile_definitions(presets_host_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}"
    KZHOST_PROGRAM="$<TARGET_FILE:kzhost>")
  add_dependencies(presets_host_test kzhost KZMS1XL_bundle)
endif()
# The product's own preset files.
if(TARGET kzms1xl_core)
  kz_add_test(presets_product_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/product_preset_test.cpp
    LIBS kzms1xl_core testplug)
endif()
