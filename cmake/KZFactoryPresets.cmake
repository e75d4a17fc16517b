# kz_factory_presets(<Name> EDITION <key>)
#
# Writes the edition's factory presets (tools/gen_presets, the table
# registered under <key>) into the bundle <Name>.component, folder
# Contents/Resources/"Factory Presets - <Name>", at build time; the folder is
# written again whenever the tool changes. Call after kz_add_bundle(<Name>).
function(kz_factory_presets name)
  cmake_parse_arguments(F "" "EDITION" "" ${ARGN})
  if(NOT F_EDITION)
    message(FATAL_ERROR "kz_factory_presets(${name}): EDITION is required")
  endif()
  set(dir "${KZ_BUNDLE_DIR}/${name}.component/Contents/Resources/Factory Presets - ${name}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_factory_presets.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    # A sanitizer build's leak check (ASAN_OPTIONS in the environment wins
    # over the tool's defaults) must not fail the build over process caches.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:gen_presets> ${F_EDITION} ${dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS gen_presets
    COMMENT "Writing the ${name} factory presets"
    VERBATIM)
  target_sources(${name}_bundle PRIVATE ${stamp})
endfunction()
