# The shared plug-in code talks to the framework (plug-in base, editor) and
# shows menus through the platform layer.
target_link_libraries(kzvlcommon ${KZVLCOMMON_SCOPE} kzframework)
