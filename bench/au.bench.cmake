# Render through the AudioUnit wrapper of the TestPlug bundle (fast dispatch,
# main and side-chain pulled through render callbacks).
add_executable(au_bench ${CMAKE_CURRENT_LIST_DIR}/au_bench.cpp)
target_link_libraries(au_bench PRIVATE kzplatform benchmark::benchmark_main)
target_compile_definitions(au_bench PRIVATE KZ_TEST_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
add_dependencies(au_bench TestPlug_bundle)
