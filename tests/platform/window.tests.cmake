kz_add_test(window_layer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_layer_test.cpp
  LIBS kzplatform
  THREADED)
kz_add_test(window_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_x11_test.cpp
  LIBS kzplatform)
find_package(X11 REQUIRED)
target_link_libraries(window_x11_tests PRIVATE X11::X11)
