# The host's audio files, property lists, signals and command line.
kz_add_test(host_audioio_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/audioio_test.cpp LIBS kzaudioio)
kz_add_test(host_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp LIBS kzhostlib)
