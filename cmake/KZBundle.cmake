# kz_add_bundle(<Name>
#   IDENTIFIER <reverse-dns id>            bundle identifier (the editor finds its images by it)
#   SUBTYPE <4cc> [MANUFACTURER <4cc>]     component description; TYPE defaults to aufx,
#                                          MANUFACTURER to the project's (KZ_MANUFACTURER)
#   [TYPE <4cc>] [COMPONENT_NAME <text>]   name hosts show (default "<Name>")
#   [VIEW_FACTORY <class>]                 Cocoa view factory class (default <Name>_View)
#   SOURCES <files...>                     the plug-in class and its entry points
#   [LIBS <targets...>]                    more to link in (the framework always is)
#   [RESOURCES <files or dirs...>]         copied into Contents/Resources (images, factory presets)
#   [EXPORTS <symbols...>])                exported besides <Name>_Entry and <Name>_ViewEntry
#
# Builds ${KZ_BUNDLE_DIR}/<Name>.component/Contents/{Info.txt, MacOS/<Name>.so,
# Resources/} as target <Name>_bundle. The library compiles the framework in
# with hidden symbols and exports only the entry points, so two bundles in one
# process never share framework state. Sources get KZ_BUNDLE_SYMBOL (<Name>),
# KZ_BUNDLE_ID, KZ_VIEW_FACTORY, KZ_BUNDLE_SUBTYPE and KZ_BUNDLE_MANUFACTURER
# (the codes as strings, for the plug-in's unique and manufacturer IDs, which
# `kzhost validate` compares with Info.txt) as compile definitions.
function(kz_add_bundle name)
  cmake_parse_arguments(B "" "IDENTIFIER;TYPE;SUBTYPE;MANUFACTURER;COMPONENT_NAME;VIEW_FACTORY"
                        "SOURCES;LIBS;RESOURCES;EXPORTS" ${ARGN})
  if(NOT B_MANUFACTURER)
    set(B_MANUFACTURER ${KZ_MANUFACTURER})
  endif()
  foreach(req IDENTIFIER SUBTYPE MANUFACTURER SOURCES)
    if(NOT B_${req})
      message(FATAL_ERROR "kz_add_bundle(${name}): ${req} is required")
    endif()
  endforeach()
  if(NOT B_TYPE)
    set(B_TYPE aufx)
  endif()
  if(NOT B_COMPONENT_NAME)
    set(B_COMPONENT_NAME ${name})
  endif()
  if(NOT B_VIEW_FACTORY)
    set(B_VIEW_FACTORY ${name}_View)
  endif()

  set(target ${name}_bundle)
  set(contents ${KZ_BUNDLE_DIR}/${name}.component/Contents)
  add_library(${target} MODULE ${B_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${contents}/MacOS
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${B_LIBS} kzframework)
  target_compile_definitions(${target} PRIVATE
    KZ_BUNDLE_SYMBOL=${name} KZ_BUNDLE_ID="${B_IDENTIFIER}" KZ_VIEW_FACTORY="${B_VIEW_FACTORY}"
    KZ_BUNDLE_SUBTYPE="${B_SUBTYPE}" KZ_BUNDLE_MANUFACTURER="${B_MANUFACTURER}")

  set(exports ${name}_Entry ${name}_ViewEntry ${B_EXPORTS})
  list(JOIN exports "; " export_list)
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
  # Written only when it changes: a new time stamp would re-link the bundle
  # on every configure.
  file(CONFIGURE OUTPUT ${version_script} CONTENT "{\n  global: ${export_list};\n  local: *;\n};\n" @ONLY)
  target_link_options(${target} PRIVATE -Wl,--version-script=${version_script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})

  file(GENERATE OUTPUT ${contents}/Info.txt CONTENT
"# ${name} component bundle
CFBundleIdentifier = ${B_IDENTIFIER}
CFBundleExecutable = ${name}.so
CFBundleName = ${name}
CFBundleVersion = ${PROJECT_VERSION}
AudioUnitEntry = ${name}_Entry
ViewEntry = ${name}_ViewEntry
CocoaViewFactory = ${B_VIEW_FACTORY}
ComponentType = ${B_TYPE}
ComponentSubType = ${B_SUBTYPE}
ComponentManufacturer = ${B_MANUFACTURER}
ComponentName = ${B_COMPONENT_NAME}
")

  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/Resources VERBATIM)
  foreach(res ${B_RESOURCES})
    if(IS_DIRECTORY ${res})
      get_filename_component(leaf ${res} NAME)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${res} ${contents}/Resources/${leaf} VERBATIM)
    else()
      # A rule per file, so a resource drawn at build time (kz_generated_images)
      # is drawn before and copied again whenever it changes.
      get_filename_component(leaf ${res} NAME)
      add_custom_command(OUTPUT ${contents}/Resources/${leaf}
        COMMAND ${CMAKE_COMMAND} -E copy ${res} ${contents}/Resources/${leaf}
        DEPENDS ${res} VERBATIM)
      target_sources(${target} PRIVATE ${contents}/Resources/${leaf})
    endif()
  endforeach()
endfunction()
