# Neovim's msgpack-RPC: the codec, and the client against Neovims that the
# test plays on Unix sockets, and a real Neovim where one is installed.
if(NOT WIN32)
  tessel_gtest(neovim_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/neovim/msgpack_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/neovim/played_neovim.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/neovim/rpc_client_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/neovim/real_neovim_test.cpp
    ${TESSEL_SRC}/neovim/msgpack.cpp
    ${TESSEL_SRC}/neovim/rpc_messages.cpp
    ${TESSEL_SRC}/neovim/rpc_client.cpp
    ${TESSEL_SRC}/neovim/neovim_transport.cpp
    ${TESSEL_SRC}/platform/posix/stream_posix.cpp
    ${TESSEL_SRC}/platform/posix/vim_socket.cpp)
endif()
