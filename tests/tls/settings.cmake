# The test certificates of the TLS tests. Any CMakeLists.txt of the tree may use it:
#
#   include(${CMAKE_SOURCE_DIR}/tests/tls/settings.cmake)
#   holdvane_test(NAME SOURCES ... LIBS ... LABELS tls)
#   holdvane_tls_test(NAME)
#
# The CTest fixture "tls-certificates" (the test tls.certificates, tests/CMakeLists.txt) makes
# them with tests/tls/certificates.sh before the first test that needs them; the file lists
# what is made. Variables (also compile definitions of every target passed to
# holdvane_tls_test):
#   HOLDVANE_TEST_TLS_DIR       the folder of the certificates and keys, in the build tree
#   HOLDVANE_TEST_TLS_SCRIPT    tests/tls/certificates.sh
set(HOLDVANE_TEST_TLS_DIR "${CMAKE_BINARY_DIR}/tests/tls/certificates")
set(HOLDVANE_TEST_TLS_SCRIPT "${CMAKE_SOURCE_DIR}/tests/tls/certificates.sh")

# Makes every case of the GoogleTest program TARGET need the certificates.
function(holdvane_tls_test target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "holdvane_tls_test(${target}) must follow holdvane_test(${target} ...)")
  endif()
  target_compile_definitions(${target} PRIVATE HOLDVANE_TEST_TLS_DIR="${HOLDVANE_TEST_TLS_DIR}")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_tls.cmake")
  file(WRITE "${script}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED tls-certificates)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
