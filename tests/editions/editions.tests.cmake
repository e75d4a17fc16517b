kz_add_test(editions_chain_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kzms1_chain_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kz1_routing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linked_mapping_test.cpp
  LIBS kzms1_core kz1_core kzms1xl_core)
# The plug-in classes of both editions in one test program.
kz_add_test(editions_plug_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editions_plug_test.cpp ${CMAKE_CURRENT_LIST_DIR}/edition_data_test.cpp
  LIBS kzms1_core kz1_core kzms1xl_core)
target_compile_definitions(editions_plug_test PRIVATE KZ_BUNDLE_ID="com.veltrano.kz.test"
  KZ_VIEW_FACTORY="KZTest_View" KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
add_dependencies(editions_plug_test KZMS1_bundle KZ1_bundle)
# The bundles through the host: layouts on the command line, two editions in
# one process.
kz_add_test(editions_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editions_host_test.cpp ${CMAKE_CURRENT_LIST_DIR}/editions_editor_host_test.cpp
  LIBS kzhostlib)
target_compile_definitions(editions_host_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}"
  KZHOST_PROGRAM="$<TARGET_FILE:kzhost>")
add_dependencies(editions_host_test kzhost KZMS1XL_bundle KZMS1_bundle KZ1_bundle)
# Every product bundle passes the host's validation (the KZ-1 in each of its
# six channel configurations).
foreach(edition KZMS1 KZ1)
  add_test(NAME kzhost_validate_${edition} COMMAND kzhost validate ${KZ_BUNDLE_DIR}/${edition}.component)
endforeach()
# The three products' editors as a host hears them: gestures, the M/S link,
# typed values (the editions' layouts say where each control is); and every
# parameter's control where the product's layout, written out in the test,
# puts it.
kz_add_test(editor_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_host_test.cpp ${CMAKE_CURRENT_LIST_DIR}/editor_layout_test.cpp
  LIBS kzhostlib kzms1xl_core kzms1_core kz1_core)
target_compile_definitions(editor_host_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}")
add_dependencies(editor_host_test KZMS1XL_bundle KZMS1_bundle KZ1_bundle)
# The three editions through kzhost with non-finite input samples and with
# bypass and solo switched while rendering.
kz_add_test(editions_render_faults_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_faults_test.cpp
  LIBS kzhostlib)
target_compile_definitions(editions_render_faults_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}"
  KZHOST_PROGRAM="$<TARGET_FILE:kzhost>")
add_dependencies(editions_render_faults_test kzhost KZMS1XL_bundle KZMS1_bundle KZ1_bundle)
# Non-finite input samples in every chain, float and double.
kz_add_test(editions_nonfinite_chain_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nonfinite_chain_test.cpp
  LIBS kzms1xl_core kzms1_core kz1_core)
# Factory presets opened by the plug-ins themselves through kzhost render.
kz_add_test(editions_preset_render_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/preset_render_test.cpp)
target_compile_definitions(editions_preset_render_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}"
  KZHOST_PROGRAM="$<TARGET_FILE:kzhost>" GEN_SIGNALS_PROGRAM="$<TARGET_FILE:gen_signals>")
add_dependencies(editions_preset_render_test kzhost gen_signals KZMS1XL_bundle KZMS1_bundle KZ1_bundle)
# The meters' printing in the three editors' snapshots, through kzhost.
kz_add_test(editions_meter_print_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/meter_print_test.cpp
  LIBS kzplatform kzms1xl_core kzms1_core kz1_core)
target_compile_definitions(editions_meter_print_test PRIVATE KZ_BUNDLE_DIR="${KZ_BUNDLE_DIR}"
  KZHOST_PROGRAM="$<TARGET_FILE:kzhost>")
add_dependencies(editions_meter_print_test kzhost KZMS1XL_bundle KZMS1_bundle KZ1_bundle)
