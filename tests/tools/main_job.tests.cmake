# The main job and the scripts' program checks, run as a newcomer runs them.
kz_add_test(tools_main_job_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_job_test.cpp)
target_compile_definitions(tools_main_job_test PRIVATE KZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}" KZHOST_PROGRAM="$<TARGET_FILE:kzhost>"
  GEN_SIGNALS_PROGRAM="$<TARGET_FILE:gen_signals>")
add_dependencies(tools_main_job_test kzhost gen_signals TestPlug_bundle)
