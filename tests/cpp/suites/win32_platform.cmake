# The Win32 platform layer's own suite, cross-built for Windows and run under
# Wine (tests/cpp/windows): Winsock, the exchange files, the listener thread,
# the hand-off window and the timer of R's event loop, each driven by a
# message loop, and the width of window
# handles read from text (with the Vim client on user32; the window lists
# come from vimremote.cmake, included first).
if(NOT WIN32)
  return()
endif()

set(WIN32_TESTS ${CMAKE_CURRENT_LIST_DIR}/../win32)
tessel_gtest(win32_platform_tests
  ${WIN32_TESTS}/socket_win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../socket/sender_owner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../socket/socket_wait_test.cpp
  ${WIN32_TESTS}/file_win32_test.cpp
  ${WIN32_TESTS}/thread_win32_test.cpp
  ${WIN32_TESTS}/handoff_win32_test.cpp
  ${WIN32_TESTS}/timer_win32_test.cpp
  ${TESSEL_SRC}/platform/win32/socket_win32.cpp
  ${TESSEL_SRC}/platform/socket_address.cpp
  ${TESSEL_SRC}/platform/win32/sender_win32.cpp
  ${TESSEL_SRC}/platform/win32/process_user.cpp
  ${TESSEL_SRC}/platform/win32/file_win32.cpp
  ${TESSEL_SRC}/platform/win32/thread_win32.cpp
  ${TESSEL_SRC}/platform/win32/handoff_win32.cpp
  ${TESSEL_SRC}/platform/win32/timer_win32.cpp
  ${WIN32_TESTS}/handle_width_win32_test.cpp
  ${VIMREMOTE_SOURCES}
  ${WINDOW_LAYER})
target_link_libraries(win32_platform_tests ws2_32 user32 iphlpapi advapi32)
# A receive or a wait that never ends fails the suite instead of stalling CI.
set_tests_properties(win32_platform_tests PROPERTIES TIMEOUT 300)
