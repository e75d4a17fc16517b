# The shared plug-in class and its state codec need the framework.
target_link_libraries(kzvlcommon ${KZVLCOMMON_SCOPE} kzframework)
