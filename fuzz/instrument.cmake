# Instrumentation for the libFuzzer targets: every library of the tree is built with coverage
# and the sanitizers, so the fuzzers see into the readers and catch memory and UB faults there.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QUILLORY_FUZZ needs clang (CC=clang-16 CXX=clang++-16)")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  # libstdc++'s <expected> needs P0848 (conditionally trivial special members), which clang
  # implements from 16 on.
  message(FATAL_ERROR "QUILLORY_FUZZ needs clang 16 or later, found ${CMAKE_CXX_COMPILER_VERSION}")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # Clang before 19 implements C++20 concepts as libstdc++'s <expected> needs them but still
  # reports the older feature value, which hides std::expected.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>
                      $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>)
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
