# A bounded libFuzzer run over the state document reader (clang's libFuzzer,
# with AddressSanitizer and UndefinedBehaviorSanitizer built in). Seconds from
# KZ_FUZZ_SECONDS at test time (default 20). Only in the plain build: the
# target carries its own sanitizers.
find_program(KZ_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
if(KZ_CLANGXX AND NOT KZ_SANITIZE)
  set(fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/statedoc_fuzz_target)
  set(fuzz_srcs ${CMAKE_CURRENT_LIST_DIR}/statedoc_fuzz.cpp ${PROJECT_SOURCE_DIR}/vlCommon/vl_statedoc.cpp)
  add_custom_command(OUTPUT ${fuzz_bin}
    COMMAND ${KZ_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR}/vlCommon ${fuzz_srcs} -o ${fuzz_bin}
    DEPENDS ${fuzz_srcs} ${PROJECT_SOURCE_DIR}/vlCommon/vl_statedoc.h
    COMMENT "Building the state reader fuzz target"
    VERBATIM)
  add_custom_target(statedoc_fuzz_build ALL DEPENDS ${fuzz_bin})
  set(fuzz_seeds ${CMAKE_CURRENT_BINARY_DIR}/statedoc_fuzz_seeds)
  file(WRITE ${fuzz_seeds}/state.json
    "{\n  \"version\": 2,\n  \"presetName\": \"Gentle Glue\",\n  \"numParams\": 3,\n  \"IN - Gain\": -3.5,\n  \"CP - Ratio M\": 0.25,\n  \"CP - Gain\": \"4\"\n}\n")
  file(WRITE ${fuzz_seeds}/dup.json "{\"version\":\"1\",\"numParams\":2,\"a\":1e3,\"a\":[1,{\"b\":null}],\"c\":true}")
  add_test(NAME statedoc_fuzz
    COMMAND sh -c "mkdir -p corpus && exec \"$0\" -max_total_time=\${KZ_FUZZ_SECONDS:-20} -rss_limit_mb=2048 -print_final_stats=1 corpus \"$1\""
            ${fuzz_bin} ${fuzz_seeds}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(statedoc_fuzz PROPERTIES LABELS fuzz TIMEOUT 300)
endif()
