# Every kept fuzz input (seeds and the inputs of crashes once found and
# fixed) runs through its target in the normal and the sanitizer builds.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(t ${KZ_FUZZ_TARGETS})
  list(TRANSFORM KZ_FUZZ_${t}_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  list(TRANSFORM KZ_FUZZ_${t}_INCLUDES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE incs)
  add_executable(fuzz_replay_${t} ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp ${srcs})
  target_include_directories(fuzz_replay_${t} PRIVATE ${incs} ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(fuzz_replay_${t} PRIVATE ${KZ_FUZZ_${t}_OPTIONS})
  target_link_options(fuzz_replay_${t} PRIVATE ${KZ_FUZZ_${t}_OPTIONS})
  add_test(NAME fuzz_replay_${t} COMMAND fuzz_replay_${t} ${CMAKE_CURRENT_LIST_DIR}/corpus/${t})
endforeach()
