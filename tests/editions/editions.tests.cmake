kz_add_test(editions_chain_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kzms1_chain_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kz1_routing_test.cpp
  LIBS kzms1_core kz1_core)
