add_executable(chain_bench ${CMAKE_CURRENT_LIST_DIR}/chain_bench.cpp)
target_include_directories(chain_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/kzms1xl ${PROJECT_SOURCE_DIR}/tests/editions)
target_link_libraries(chain_bench PRIVATE kzms1xl_core kzms1_core kz1_core benchmark::benchmark_main)
# chain_fingerprint (the digest of every chain's output) is built with the
# tests (tests/digests), which compare it with the expected digests.
