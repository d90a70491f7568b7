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
