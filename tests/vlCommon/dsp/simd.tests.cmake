# The vector kernels and the block forms that use them.
kz_add_test(vlcommon_block_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compressor_block_test.cpp
  LIBS kzvl_dsp)
