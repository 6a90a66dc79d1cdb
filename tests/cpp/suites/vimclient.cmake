# The POSIX client of Vim's socket server against servers played by the test:
# the probe that tells the protocols apart, both protocols, and the servers
# that must get nothing but the probe.
if(NOT WIN32)
  tessel_gtest(vim_client_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/vimclient/vim_socket_test.cpp
    ${TESSEL_SRC}/platform/posix/vim_client.cpp
    ${TESSEL_SRC}/platform/posix/vim_socket.cpp
    ${TESSEL_SRC}/platform/posix/vim_socket_binary.cpp
    ${TESSEL_SRC}/platform/posix/vim_x11.cpp)
  target_link_libraries(vim_client_tests ${CMAKE_DL_LIBS})
endif()
