# The KZMS-1 XL images as the generator draws them.
include(${PROJECT_SOURCE_DIR}/tools/gen_images/kzms1xl.images.cmake)
kz_generated_images(kzms1xl KZ_KZMS1XL_TEST_IMAGES FILES ${KZ_KZMS1XL_IMAGES} TARGET kzms1xl_test_images)
kz_add_test(kzms1xl_images_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kzms1xl_images_test.cpp
  LIBS kzplatform kzms1xl_core)
add_dependencies(kzms1xl_images_tests kzms1xl_test_images)
target_compile_definitions(kzms1xl_images_tests PRIVATE
  KZ_IMAGES_DIR="${CMAKE_CURRENT_BINARY_DIR}/generated_images/kzms1xl")
