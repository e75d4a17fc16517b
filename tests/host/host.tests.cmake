# The host's audio files, property lists and signals.
kz_add_test(host_audioio_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/audioio_test.cpp LIBS kzaudioio)
