# The editor's window layer: the test editor kit, its tests on the headless
# back end, and the snapshot of the test editor against its own images.
add_library(kzwindowtesteditor STATIC ${CMAKE_CURRENT_LIST_DIR}/WindowTestEditor.cpp)
target_include_directories(kzwindowtesteditor PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kzwindowtesteditor PUBLIC kzframework testplug)

kz_add_test(window_editor_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_editor_test.cpp
  LIBS kzwindowtesteditor
  THREADED)
