# The KZMS-1 XL plug-in object: notices, meters, JSON state, preset switches.
kz_add_test(kzms1xl_plugin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_test.cpp
  LIBS kzms1xl_core
  THREADED)
