# The loopback UDP layer, and the lookup of a datagram sender's owner on it.
tessel_gtest(socket_endpoint_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/socket/socket_endpoint_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/socket/sender_owner_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/socket/socket_wait_test.cpp
  ${TESSEL_SRC}/platform/posix/sender_posix.cpp
  ${TESSEL_SRC}/platform/posix/socket_posix.cpp
  ${TESSEL_SRC}/platform/socket_address.cpp)
