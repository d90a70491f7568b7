# Where the tests find the private RabbitMQ node. Any CMakeLists.txt of the tree may use it:
#
#   include(${CMAKE_SOURCE_DIR}/tests/broker/settings.cmake)
#   holdvane_test(tcp_test SOURCES tcp_test.cpp LIBS amqp LABELS broker)
#   holdvane_broker_test(tcp_test)
#
# Variables (also compile definitions of every target passed to holdvane_broker_test):
#   HOLDVANE_TEST_BROKER_PORT      AMQP port of the default node on 127.0.0.1. The node takes
#                                  the seven ports from it on; PORT + 8 * k for k = 1..15 are
#                                  for nodes of the tests' own: 1 smoke, 2 heartbeats, 3 small
#                                  frames, 4 lost broker, 5 and 6 TLS, 7 memory alarm, 8 and 9
#                                  the scenario tests (broker crash, memory alarm), 10 no
#                                  frame maximum, 13 and 14 the scenario stops under a memory
#                                  alarm, 15 the reviver's publisher. Stable per
#                                  build tree, so that build trees on one machine do not meet;
#                                  set it with -D to choose.
#   HOLDVANE_TEST_BROKER_SCRIPT    tests/broker/node.sh (start, stop, ctl).
#   HOLDVANE_TEST_BROKER_DIR       the folder for nodes: the default node is NAME "default" there.
#   HOLDVANE_TEST_BROKER_OTHER_USER, HOLDVANE_TEST_BROKER_OTHER_PASSWORD
#                                  a second user with full rights, for tests of refused logins.
# The default node knows the library's default login ("plorn"/"plorn", or AMQP_DEFAULT_USER and
# AMQP_DEFAULT_PASSWORD when they are set at its start) with full rights on "/".

if(NOT DEFINED HOLDVANE_TEST_BROKER_PORT)
  string(MD5 _holdvane_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${_holdvane_hash}" 0 4 _holdvane_hash)
  # 128 ports a tree, all below the system's range of ephemeral ports (32768 on)
  math(EXPR _holdvane_port "20000 + 128 * (0x${_holdvane_hash} % 94)")
  # stay clear of a standard broker's distribution port and of MongoDB's port
  foreach(_holdvane_reserved 25672 27017)
    math(EXPR _holdvane_end "${_holdvane_port} + 128")
    if(_holdvane_reserved GREATER_EQUAL _holdvane_port AND _holdvane_reserved LESS _holdvane_end)
      math(EXPR _holdvane_port "${_holdvane_port} + 128")
    endif()
  endforeach()
  set(HOLDVANE_TEST_BROKER_PORT ${_holdvane_port} CACHE STRING "AMQP port of the tests' RabbitMQ node")
endif()
set(HOLDVANE_TEST_BROKER_SCRIPT "${CMAKE_SOURCE_DIR}/tests/broker/node.sh")
set(HOLDVANE_TEST_BROKER_DIR "${CMAKE_BINARY_DIR}/tests/broker")
set(HOLDVANE_TEST_BROKER_OTHER_USER "holdvane-other")
set(HOLDVANE_TEST_BROKER_OTHER_PASSWORD "holdvane-other-secret")

# Makes every test case of the GoogleTest program TARGET (made by holdvane_test) need the
# default node, and gives TARGET the settings above as compile definitions.
function(holdvane_broker_test target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "holdvane_broker_test(${target}) must follow holdvane_test(${target} ...)")
  endif()
  target_compile_definitions(${target} PRIVATE
    HOLDVANE_TEST_BROKER_PORT=${HOLDVANE_TEST_BROKER_PORT}
    HOLDVANE_TEST_BROKER_SCRIPT="${HOLDVANE_TEST_BROKER_SCRIPT}"
    HOLDVANE_TEST_BROKER_DIR="${HOLDVANE_TEST_BROKER_DIR}"
    HOLDVANE_TEST_BROKER_OTHER_USER="${HOLDVANE_TEST_BROKER_OTHER_USER}"
    HOLDVANE_TEST_BROKER_OTHER_PASSWORD="${HOLDVANE_TEST_BROKER_OTHER_PASSWORD}")
  # the cases are discovered only when ctest runs: this script runs after the discovery and
  # finds them in the list that holdvane_test's discovery leaves in ${target}_TESTS
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_broker.cmake")
  file(WRITE "${script}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED broker)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# holdvane_node_test(TARGET NODE K [rabbitmq.conf lines...]): every case of the GoogleTest program
# TARGET (made by holdvane_test) runs against a node NODE of its own, on
# HOLDVANE_TEST_BROKER_PORT + 8 * K, which a CTest fixture starts before the first case and stops
# after the last. The cases take the node one at a time, so that they may raise its alarms. They see
# the node's name and port as HOLDVANE_TEST_NODE_NAME and HOLDVANE_TEST_NODE_PORT.
function(holdvane_node_test target node k)
  if(NOT TARGET ${target})
    return()
  endif()
  math(EXPR port "${HOLDVANE_TEST_BROKER_PORT} + 8 * ${k}")
  add_test(NAME ${target}.start
    COMMAND ${HOLDVANE_TEST_BROKER_SCRIPT} start ${HOLDVANE_TEST_BROKER_DIR} ${node} ${port} ${ARGN})
  set_tests_properties(${target}.start PROPERTIES FIXTURES_SETUP ${node} LABELS broker TIMEOUT 240)
  add_test(NAME ${target}.stop COMMAND ${HOLDVANE_TEST_BROKER_SCRIPT} stop ${HOLDVANE_TEST_BROKER_DIR} ${node})
  set_tests_properties(${target}.stop PROPERTIES FIXTURES_CLEANUP ${node} LABELS broker TIMEOUT 120)
  target_compile_definitions(${target} PRIVATE
    HOLDVANE_TEST_NODE_NAME="${node}"
    HOLDVANE_TEST_NODE_PORT=${port}
    HOLDVANE_TEST_BROKER_SCRIPT="${HOLDVANE_TEST_BROKER_SCRIPT}"
    HOLDVANE_TEST_BROKER_DIR="${HOLDVANE_TEST_BROKER_DIR}")
  # the cases are known only once ctest has listed them (see holdvane_broker_test)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_node.cmake")
  file(WRITE "${script}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED ${node} RESOURCE_LOCK ${node})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
