# The processing modules; the limiter tests also cover the chains' limiter stage.
kz_add_test(vlcommon_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/instantiate_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parameter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compressor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/limiter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gain_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filters_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/halfband_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/agreement_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/realtime_test.cpp
  LIBS kzvl_chain)
