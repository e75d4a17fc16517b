set(kz_uninst_tests ${CMAKE_CURRENT_LIST_DIR})

function(kz_uninstaller_test name)
  kz_add_test(${name} SOURCES ${ARGN} LIBS kzuninstallercore)
  target_include_directories(${name} PRIVATE ${kz_uninst_tests})
  target_compile_definitions(${name} PRIVATE KZ_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

kz_uninstaller_test(uninstaller_controller_test ${kz_uninst_tests}/controller_test.cpp)
