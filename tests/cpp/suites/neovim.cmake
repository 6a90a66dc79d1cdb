# Neovim's msgpack-RPC: the codec, and the client against Neovims that the
# test plays on the platform's stream (Unix sockets natively, named pipes
# when cross-built for Windows and run under Wine), and a real Neovim where
# one is installed (POSIX).
set(NEOVIM_TESTS ${CMAKE_CURRENT_LIST_DIR}/../neovim)

if(WIN32)
  set(NEOVIM_PLATFORM ${NEOVIM_TESTS}/played_neovim_win32.cpp
                      ${NEOVIM_TESTS}/rpc_client_win32_test.cpp
                      ${TESSEL_SRC}/platform/win32/stream_win32.cpp
                      ${TESSEL_SRC}/platform/win32/process_user.cpp)
else()
  set(NEOVIM_PLATFORM ${NEOVIM_TESTS}/played_neovim_posix.cpp
                      ${NEOVIM_TESTS}/rpc_client_posix_test.cpp
                      ${NEOVIM_TESTS}/real_neovim_test.cpp
                      ${TESSEL_SRC}/platform/posix/stream_posix.cpp
                      ${TESSEL_SRC}/platform/posix/local_socket.cpp)
endif()

tessel_gtest(neovim_tests
  ${NEOVIM_TESTS}/msgpack_test.cpp
  ${NEOVIM_TESTS}/played_neovim.cpp
  ${NEOVIM_TESTS}/rpc_client_test.cpp
  ${TESSEL_SRC}/neovim/msgpack.cpp
  ${TESSEL_SRC}/neovim/rpc_messages.cpp
  ${TESSEL_SRC}/neovim/rpc_client.cpp
  ${TESSEL_SRC}/neovim/neovim_transport.cpp
  ${NEOVIM_PLATFORM})
if(WIN32)
  target_link_libraries(neovim_tests advapi32)
endif()
# A wait that never ends fails the suite instead of stalling CI.
set_tests_properties(neovim_tests PROPERTIES TIMEOUT 300)
