kz_add_test(platform_cf_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cf_test.cpp LIBS kzplatform)
