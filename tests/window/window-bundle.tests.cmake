# The test editor as a component bundle, and kzhost opening it the way a
# host opens an AudioUnit's Cocoa view.
kz_generated_images(windowtest KZ_TEST_EDITOR_IMAGES FILES bg.png knob.png switch.png mode.png)
kz_generated_images(fonts KZ_TEST_EDITOR_FONTS FILES font_bmmini_6.png font_arial_10.png)
kz_add_bundle(TestEditor
  IDENTIFIER com.veltrano.kz.tests.TestEditor
  SUBTYPE tEdt COMPONENT_NAME "Veltrano: TestEditor"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bundle/TestEditorBundle.cpp
  LIBS kzwindowtesteditor
  RESOURCES ${KZ_TEST_EDITOR_IMAGES} ${KZ_TEST_EDITOR_FONTS})

kz_add_test(window_host_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_host_test.cpp
  LIBS kzhostlib)
add_dependencies(window_host_tests TestEditor_bundle)
target_include_directories(window_host_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(window_host_tests PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")

# The built kzhost with the test editor: gestures heard, the real window.
kz_add_test(kzhost_editor_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kzhost_editor_program_test.cpp)
find_package(X11 REQUIRED)
target_link_libraries(kzhost_editor_program_tests PRIVATE X11::X11)
target_include_directories(kzhost_editor_program_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../host)
target_compile_definitions(kzhost_editor_program_tests PRIVATE
  KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}" KZHOST_PROGRAM="$<TARGET_FILE:kzhost>")
add_dependencies(kzhost_editor_program_tests kzhost TestEditor_bundle)
