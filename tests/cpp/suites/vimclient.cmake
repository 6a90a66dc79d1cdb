# The POSIX client of Vim's protocols against servers played by the test:
# the socket server's probe and both its protocols, the servers that must get
# nothing but the probe, and X11 displays that do not answer.
if(NOT WIN32)
  tessel_gtest(vim_client_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/vimclient/vim_socket_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/vimclient/vim_x11_test.cpp
    ${TESSEL_SRC}/vimclient/vim_client.cpp
    ${TESSEL_SRC}/vimclient/vim_socket.cpp
    ${TESSEL_SRC}/vimclient/vim_socket_binary.cpp
    ${TESSEL_SRC}/vimclient/vim_x11.cpp
    ${TESSEL_SRC}/vimclient/x11_connection.cpp
    ${TESSEL_SRC}/vimclient/x11_wire.cpp
    ${TESSEL_SRC}/platform/posix/local_socket.cpp)
endif()
