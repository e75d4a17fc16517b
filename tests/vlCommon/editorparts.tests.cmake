# The shared editor parts: bitmap fonts, custom controls, popup menus.
kz_add_test(vlcommon_editor_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bitmapfont_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/popup_test.cpp
  LIBS kzvlcommon kzheadlessgraphics testplug kzframework)
