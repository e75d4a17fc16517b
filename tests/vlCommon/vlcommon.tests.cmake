kz_add_test(vlcommon_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/instantiate_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parameter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compressor_test.cpp
  LIBS kzvlcommon)
