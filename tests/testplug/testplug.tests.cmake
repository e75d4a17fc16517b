# The test plug-in, a library that tests of the framework, the wrappers and
# the editor link against.
add_library(testplug STATIC ${CMAKE_CURRENT_LIST_DIR}/TestPlug.cpp)
target_include_directories(testplug PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(testplug PUBLIC kzframework)
