# holdvane_test(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS broker])
# One GoogleTest program; every case becomes a CTest test of its own.
function(holdvane_test name)
  if(NOT HOLDVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    HOLDVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HOLDVANE_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  set(props "")
  if(T_LABELS)
    # kept as one value: the discovery flattens lists, which made every label after the first a property name
    string(REPLACE ";" "\\;" labels "${T_LABELS}")
    set(props LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} TIMEOUT 600)
endfunction()

# holdvane_benchmark(NAME SOURCES a.cpp LIBS x y): a Google Benchmark program, never run as a test.
function(holdvane_benchmark name)
  if(NOT HOLDVANE_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# holdvane_fuzz(NAME SOURCES a.cpp LIBS x y CORPUS dir [DICT file])
# A fuzz target: a.cpp defines LLVMFuzzerTestOneInput over the libraries' public interface. CORPUS
# holds its seeds and every input that once failed (crash-*, leak-*, timeout-*), kept for good.
# In the fuzz build (HOLDVANE_FUZZ) it is a libFuzzer program, and the test fuzz.NAME (label
# "fuzz") runs it for HOLDVANE_FUZZ_SECONDS from the corpus; new inputs go to the build tree.
# Otherwise it is linked with a main that replays the corpus once, as the test fuzz.NAME.
function(holdvane_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE)
  if(HOLDVANE_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY HOLDVANE_FUZZ_TARGETS ${name})
    set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${work}/corpus)
    set(options -max_total_time=${HOLDVANE_FUZZ_SECONDS} -timeout=30 -rss_limit_mb=2048
      -print_final_stats=1 -artifact_prefix=${work}/)
    if(F_DICT)
      get_filename_component(dict ${F_DICT} ABSOLUTE)
      list(APPEND options -dict=${dict})
    endif()
    add_test(NAME fuzz.${name} COMMAND ${name} ${options} ${work}/corpus ${corpus})
    math(EXPR limit "${HOLDVANE_FUZZ_SECONDS} + 120")
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  elseif(HOLDVANE_TESTS)
    add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzzreplay.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
    add_test(NAME fuzz.${name} COMMAND ${name} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()
