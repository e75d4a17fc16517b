# The AudioUnit wrapper, driven through the test plug-in bundles' entry points.
set(kz_au_dir ${CMAKE_CURRENT_LIST_DIR}/au)
foreach(t au_entry_test au_render_test au_params_test au_threads_test au_alloc_test)
  set(threaded "")
  if(t STREQUAL au_threads_test)
    set(threaded THREADED)
  endif()
  kz_add_test(${t} SOURCES ${kz_au_dir}/${t}.cpp LIBS kzplatform ${threaded})
  target_include_directories(${t} PRIVATE ${kz_au_dir})
  target_compile_definitions(${t} PRIVATE KZ_TEST_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
  add_dependencies(${t} TestPlug_bundle TestPlugMono_bundle)
endforeach()
# The wrapper's host-side queries (transport, host identity) on an object in
# this process.
kz_add_test(au_unit_test SOURCES ${kz_au_dir}/au_unit_test.cpp LIBS testplug kzframework)
