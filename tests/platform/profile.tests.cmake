# Profile files and the Application Support folder lookup.
kz_add_test(profile_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp LIBS kzplatform)
