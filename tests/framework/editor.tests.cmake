kz_add_test(editor_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_core_test.cpp
  LIBS kzheadlessgraphics testplug kzframework)
kz_add_test(editor_drawing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_drawing_test.cpp
  LIBS kzheadlessgraphics testplug kzframework)
kz_add_test(editor_threaded_tests THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_threaded_test.cpp
  LIBS kzheadlessgraphics testplug kzframework)
kz_add_test(editor_gesture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_gesture_test.cpp
  LIBS kzheadlessgraphics testplug kzframework)
