# The KZMS-1 XL editor's frame costs, and the whole-process render through
# the bundle against the chain alone (`cmake --build . --target
# bench_kzms1xl_render`).
add_executable(kzms1xl_editor_bench ${CMAKE_CURRENT_LIST_DIR}/kzms1xl_editor_bench.cpp)
target_link_libraries(kzms1xl_editor_bench PRIVATE kzms1xl_core benchmark::benchmark_main)
target_compile_definitions(kzms1xl_editor_bench PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
add_dependencies(kzms1xl_editor_bench KZMS1XL_bundle)
add_custom_target(bench_kzms1xl_render
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/kzms1xl_render_bench.sh ${CMAKE_BINARY_DIR}
  DEPENDS kzhost chain_render gen_signals KZMS1XL_bundle
  USES_TERMINAL VERBATIM)
