# The test plug-in as component bundles: TestPlug ("2-2 4-2") and a second,
# different bundle TestPlugMono ("1-1 1-2 2-1 3-1 2-2 4-2").
kz_add_bundle(TestPlug
  IDENTIFIER com.veltrano.kz.tests.TestPlug
  SUBTYPE tPlg COMPONENT_NAME "Veltrano: TestPlug"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPlugBundle.cpp
  LIBS testplug)
kz_add_bundle(TestPlugMono
  IDENTIFIER com.veltrano.kz.tests.TestPlugMono
  SUBTYPE tPlm COMPONENT_NAME "Veltrano: TestPlugMono"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPlugBundle.cpp
  LIBS testplug)
target_compile_definitions(TestPlugMono_bundle PRIVATE KZ_TESTPLUG_CHANNELS="1-1 1-2 2-1 3-1 2-2 4-2")
