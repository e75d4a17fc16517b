add_executable(presets_bench ${CMAKE_CURRENT_LIST_DIR}/presets_bench.cpp)
target_link_libraries(presets_bench PRIVATE kzvl_presets benchmark::benchmark_main)
