# The editor commands of the plug-in object, with its editor in a window.
kz_add_test(kzms1xl_commands_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands_test.cpp
  LIBS kzms1xl_core
  THREADED)
