# kz_generated_images(<set> <outvar> FILES <names...> [TARGET <name>])
#
# Draws the listed files of one image set of tools/gen_images at build time
# into this directory's build tree and puts their full paths in <outvar>,
# ready for kz_add_bundle(... RESOURCES ${<outvar>}) or a test's data. The
# files are drawn again whenever the generator changes. The generator target
# may be defined later in the tree (tools/ comes after the editions): both the
# command and the dependency are resolved when the build is generated.
#
#   kz_generated_images(fonts KZ_FONT_IMAGES FILES font_bmmini_6.png font_arial_10.png)
#   kz_add_bundle(MyPlug ... RESOURCES ${KZ_FONT_IMAGES})
#
# kz_add_bundle depends on its RESOURCES files, so a bundle in the same
# directory needs nothing more. Anything else (a test reading the files) asks
# for TARGET <name>, a custom target to add_dependencies() on. Asking twice
# for a file in one directory reuses the first rule.
function(kz_generated_images set outvar)
  cmake_parse_arguments(G "" "TARGET" "FILES" ${ARGN})
  if(NOT G_FILES)
    message(FATAL_ERROR "kz_generated_images(${set}): FILES is required")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated_images/${set})
  set(outs)
  set(new_files)
  set(new_outs)
  foreach(f ${G_FILES})
    list(APPEND outs ${dir}/${f})
    get_property(known GLOBAL PROPERTY KZ_GENERATED_IMAGE:${dir}/${f} SET)
    if(NOT known)
      set_property(GLOBAL PROPERTY KZ_GENERATED_IMAGE:${dir}/${f} 1)
      list(APPEND new_files ${f})
      list(APPEND new_outs ${dir}/${f})
    endif()
  endforeach()
  if(new_files)
    add_custom_command(OUTPUT ${new_outs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      # Fontconfig keeps its caches for the process' life: a sanitizer build's
      # leak check (ASAN_OPTIONS in the environment wins) must not fail it.
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:gen_images> ${set} ${dir} ${new_files}
      DEPENDS gen_images
      COMMENT "Drawing the ${set} images"
      VERBATIM)
  endif()
  if(G_TARGET)
    add_custom_target(${G_TARGET} DEPENDS ${outs})
  endif()
  set(${outvar} ${outs} PARENT_SCOPE)
endfunction()
