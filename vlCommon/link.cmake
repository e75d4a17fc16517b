# The shared plug-in code talks to the framework (plug-in base, editor).
target_link_libraries(kzvlcommon ${KZVLCOMMON_SCOPE} kzframework)
