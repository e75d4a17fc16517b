kz_add_test(kzms1xl_formatters_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/formatters_test.cpp
  LIBS kzms1xl_core)
kz_add_test(kzms1xl_control_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_test.cpp
  LIBS kzms1xl_core)
kz_add_test(kzms1xl_chain_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_mapping_test.cpp
  LIBS kzms1xl_core)
kz_add_test(kzms1xl_params_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/params_test.cpp
  LIBS kzms1xl_core)
kz_add_test(kzms1xl_chain_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_threads_test.cpp
  LIBS kzms1xl_core
  THREADED)
kz_add_test(kzms1xl_vector_maths_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vector_maths_test.cpp
  LIBS kzms1xl_core)
