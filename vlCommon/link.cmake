# The shared editor parts (fonts, controls, popup menus) draw through the
# framework and show menus through the platform layer.
target_link_libraries(kzvlcommon ${KZVLCOMMON_SCOPE} kzframework)
