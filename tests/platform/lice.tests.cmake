kz_add_test(lice_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lice_test.cpp
  LIBS kzplatform JPEG::JPEG)
