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
# Saved states of the three products through the built kzhost, sound and
# damaged.
kz_add_test(kzms1xl_state_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_program_test.cpp
  LIBS kzaudioio)
target_compile_definitions(kzms1xl_state_program_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}"
  KZHOST_PROGRAM="$<TARGET_FILE:kzhost>")
add_dependencies(kzms1xl_state_program_test kzhost KZMS1XL_bundle KZMS1_bundle KZ1_bundle)
