tessel_gtest(socket_endpoint_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/socket/socket_endpoint_test.cpp
  ${TESSEL_SRC}/platform/posix/socket_posix.cpp)
