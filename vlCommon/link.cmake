# The shared plug-in code talks to the framework (plug-in base, editor) and
# shows menus through the platform layer.
target_link_libraries(kzvlcommon ${KZVLCOMMON_SCOPE} kzframework)
# Finished menu lists replace a popup's entries once the popup control is built.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/IPopupControl.cpp)
  target_compile_definitions(kzvlcommon PRIVATE VL_HAVE_POPUP_CONTROL=1)
endif()
