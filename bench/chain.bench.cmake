add_executable(chain_bench ${CMAKE_CURRENT_LIST_DIR}/chain_bench.cpp)
target_include_directories(chain_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/kzms1xl ${PROJECT_SOURCE_DIR}/tests/editions)
target_link_libraries(chain_bench PRIVATE kzms1xl_core kzms1_core kz1_core benchmark::benchmark_main)
# Digest of every chain's output, to show a speed change leaves it as it was.
add_executable(chain_fingerprint ${CMAKE_CURRENT_LIST_DIR}/chain_fingerprint.cpp)
target_include_directories(chain_fingerprint PRIVATE ${PROJECT_SOURCE_DIR}/tests/editions)
target_link_libraries(chain_fingerprint PRIVATE kzms1xl_core kzms1_core kz1_core)
