# The headless editor backend and test images, for tests of the editor and
# of everything that draws with it.
add_library(kzheadlessgraphics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HeadlessGraphics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestImages.cpp)
target_include_directories(kzheadlessgraphics PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kzheadlessgraphics PUBLIC kzframework)
