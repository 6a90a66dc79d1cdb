# The listener's endpoint, built from listener.cpp with the console and the
# dispatch stood in for (tests/cpp/listener): natively, or cross-built for
# Windows and run under Wine. It needs the ports 9999 to 10100 to itself, so
# it runs in a private network namespace where the machine allows one; under
# Wine with a prefix of its own, because Wine's sockets are made by its
# server, which must start inside that namespace too.
set(LISTENER_TESTS ${CMAKE_CURRENT_LIST_DIR}/../listener)
set(PRIVATE_NETWORK ${TESSEL_SRC}/../tools/in-private-network.sh)

if(WIN32)
  set(LISTENER_PLATFORM ${TESSEL_SRC}/platform/win32/socket_win32.cpp
                        ${TESSEL_SRC}/platform/socket_address.cpp
                        ${TESSEL_SRC}/platform/win32/sender_win32.cpp
                        ${TESSEL_SRC}/platform/win32/process_user.cpp
                        ${TESSEL_SRC}/platform/win32/thread_win32.cpp
                        ${TESSEL_SRC}/platform/win32/random_win32.cpp
                        ${LISTENER_TESTS}/listener_close_win32_test.cpp)
  set(LISTENER_RUNNER ${PRIVATE_NETWORK} env
                      WINEPREFIX=${CMAKE_BINARY_DIR}/wine-private-network ${TESSEL_WINE})
else()
  set(LISTENER_PLATFORM ${TESSEL_SRC}/platform/posix/socket_posix.cpp
                        ${TESSEL_SRC}/platform/socket_address.cpp
                        ${TESSEL_SRC}/platform/posix/sender_posix.cpp
                        ${TESSEL_SRC}/platform/posix/thread_posix.cpp
                        ${TESSEL_SRC}/platform/posix/random_posix.cpp)
  set(LISTENER_RUNNER ${PRIVATE_NETWORK})
endif()

tessel_gtest(listener_tests
  ${LISTENER_TESTS}/listener_endpoint_test.cpp
  ${LISTENER_TESTS}/listener_support.cpp
  ${LISTENER_TESTS}/listener_standins.cpp
  ${TESSEL_SRC}/listener/listener.cpp
  ${TESSEL_SRC}/listener/sender_gate.cpp
  ${TESSEL_SRC}/listener/session_key.cpp
  ${TESSEL_SRC}/core/link_state.cpp
  ${LISTENER_PLATFORM})
if(WIN32)
  target_link_libraries(listener_tests ws2_32 iphlpapi advapi32 bcrypt)
endif()
set_target_properties(listener_tests PROPERTIES
  CROSSCOMPILING_EMULATOR "${LISTENER_RUNNER}")
# A receive or a wait that never ends fails the suite instead of stalling CI.
set_tests_properties(listener_tests PROPERTIES TIMEOUT 300)
