# Configuration, preset files, worker threads and menus.
kz_add_test(presets_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/preset_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp
  LIBS kzvlcommon testplug kzheadlessgraphics)
kz_add_test(presets_threaded_tests THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/threaded_ui_test.cpp
  LIBS kzvlcommon testplug kzheadlessgraphics)
