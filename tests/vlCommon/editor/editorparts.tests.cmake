# The shared editor parts: bitmap fonts, custom controls, popup menus.
kz_add_test(vlcommon_editor_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bitmapfont_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/popup_test.cpp
  LIBS kzvl_editor kzheadlessgraphics testplug kzframework)

# A bundle whose editor shows every part, for kzhost snapshots and the X11 menu.
kz_generated_images(fonts KZ_PARTS_FONTS FILES font_bmmini_6.png font_arial_10.png)
kz_generated_images(testparts KZ_PARTS_IMAGES FILES
  parts_bg.png parts_needle.png parts_led.png parts_radio_in.png parts_radio_gr.png parts_radio_out.png
  parts_prev.png parts_next.png parts_menu.png)
kz_add_bundle(PartsEditor
  IDENTIFIER com.veltrano.kz.tests.PartsEditor
  SUBTYPE tPrt COMPONENT_NAME "Veltrano: PartsEditor"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bundle/PartsEditorBundle.cpp
  LIBS kzvl_editor testplug
  RESOURCES ${KZ_PARTS_FONTS} ${KZ_PARTS_IMAGES})

kz_add_test(parts_editor_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parts_editor_program_test.cpp
  LIBS kzplatform)
find_package(X11 REQUIRED)
target_link_libraries(parts_editor_program_tests PRIVATE X11::X11 X11::Xtst)
target_include_directories(parts_editor_program_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
target_compile_definitions(parts_editor_program_tests PRIVATE
  KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}" KZHOST_PROGRAM="$<TARGET_FILE:kzhost>")
add_dependencies(parts_editor_program_tests kzhost PartsEditor_bundle)

kz_add_test(vlcommon_editor_threaded_tests THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_threaded_test.cpp
  LIBS kzvl_editor kzheadlessgraphics testplug kzframework)
