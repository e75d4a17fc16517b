kz_add_test(framework_base_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PlugBaseTest.cpp
  LIBS testplug kzframework)
