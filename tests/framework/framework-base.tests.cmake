kz_add_test(framework_base_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ParamTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ByteChunkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlugBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetTest.cpp
  LIBS testplug kzframework)
kz_add_test(framework_base_threaded_tests THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConcurrencyTest.cpp
  LIBS testplug kzframework)
