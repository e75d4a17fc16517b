# Digest of every chain's output (bench/chain_fingerprint.cpp), built here so
# it exists without Google Benchmark; it stays at build/bench/ where the
# speed work looks for it.
add_executable(chain_fingerprint ${PROJECT_SOURCE_DIR}/bench/chain_fingerprint.cpp)
target_include_directories(chain_fingerprint PRIVATE ${PROJECT_SOURCE_DIR}/tests/editions)
target_link_libraries(chain_fingerprint PRIVATE kzms1xl_core kzms1_core kz1_core)
set_target_properties(chain_fingerprint PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

set(kz_chain_digests ${CMAKE_CURRENT_LIST_DIR}/chain_digests.txt)
# A change meant to move the sound: `cmake --build build --target
# rewrite_chain_digests`, then the diff of chain_digests.txt shows which
# lines moved.
add_custom_target(rewrite_chain_digests
  COMMAND chain_fingerprint --rewrite ${kz_chain_digests}
  DEPENDS chain_fingerprint
  COMMENT "Rewriting ${kz_chain_digests}"
  VERBATIM)
# Every chain's output against the expected digests, one test per edition so
# they run side by side. The sanitizer builds leave it out: it renders some
# minutes of audio per edition, too slow there, and the sound is the same.
if(NOT KZ_SANITIZE)
  foreach(edition KZMS1XL KZMS1 KZ1)
    add_test(NAME chain_digests_${edition}
      COMMAND chain_fingerprint --edition ${edition} --check ${kz_chain_digests})
  endforeach()
endif()
