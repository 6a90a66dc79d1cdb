# The Vim client and the growable array on the platform's window layer:
# natively against the POSIX stand-in, or cross-built for Windows and run
# under Wine (tests/cpp/windows). vim-standin is built beside the tests,
# where they look for it.
set(VIMREMOTE_TOOL ${TESSEL_SRC}/../tools/vim-standin)
set(VIMREMOTE_TESTS ${CMAKE_CURRENT_LIST_DIR}/../vimremote)
file(GLOB VIMREMOTE_SOURCES CONFIGURE_DEPENDS ${TESSEL_SRC}/vimremote/*.cpp)

if(WIN32)
  file(GLOB WINDOW_LAYER CONFIGURE_DEPENDS ${TESSEL_SRC}/platform/win32/window_*.cpp)
  set(WINDOW_LIBS user32 advapi32)
  set(MEMORY_LIBS psapi)
  set(STANDIN_PROCESS ${VIMREMOTE_TESTS}/standin_process_win32.cpp)
else()
  file(GLOB WINDOW_LAYER CONFIGURE_DEPENDS ${TESSEL_SRC}/platform/test_transport/window_*.cpp)
  set(STANDIN_PROCESS ${VIMREMOTE_TESTS}/standin_process_posix.cpp)
  set(POSIX_ONLY_TESTS ${VIMREMOTE_TESTS}/posix_standin_test.cpp)
endif()
# R's event loop hookup, and the transport that attaches it (with its
# registration), need R; these builds have none.
list(FILTER WINDOW_LAYER EXCLUDE REGEX "window_r_events\\.cpp$")
list(FILTER VIMREMOTE_SOURCES EXCLUDE REGEX "(window_transport|standin_registration)\\.cpp$")
# The heap that refuses on demand takes the library's place.
list(FILTER VIMREMOTE_SOURCES EXCLUDE REGEX "heap\\.cpp$")
list(APPEND VIMREMOTE_SOURCES ${VIMREMOTE_TESTS}/refusing_heap.cpp)

add_executable(vim-standin ${VIMREMOTE_TOOL}/vim_standin.cpp ${WINDOW_LAYER})
target_link_libraries(vim-standin ${WINDOW_LIBS} Threads::Threads)

tessel_gtest(grow_array_tests
  ${VIMREMOTE_TESTS}/grow_array_test.cpp
  ${TESSEL_SRC}/vimremote/grow_array.cpp
  ${TESSEL_SRC}/vimremote/char_helpers.cpp
  ${VIMREMOTE_TESTS}/refusing_heap.cpp)

tessel_gtest(vimremote_tests
  ${VIMREMOTE_TESTS}/remote_expr_test.cpp
  ${VIMREMOTE_TESTS}/message_window_test.cpp
  ${VIMREMOTE_TESTS}/standin_server_test.cpp
  ${VIMREMOTE_TESTS}/hostile_peer_test.cpp
  ${VIMREMOTE_TESTS}/resident_memory.cpp
  ${VIMREMOTE_TESTS}/server_thread.cpp
  ${VIMREMOTE_TESTS}/standin_process_common.cpp
  ${STANDIN_PROCESS}
  ${POSIX_ONLY_TESTS}
  ${VIMREMOTE_SOURCES}
  ${WINDOW_LAYER})
target_link_libraries(vimremote_tests ${WINDOW_LIBS} ${MEMORY_LIBS})
add_dependencies(vimremote_tests vim-standin)

# The client against a real vim.exe of the target's architecture, which
# tools/peers/build-vims.sh builds into $TESSEL_CACHE (default
# /var/cache/tessel); TESSEL_VIM_EXE names another. The suite
# skips when the file is missing.
if(WIN32)
  if(DEFINED ENV{TESSEL_CACHE} AND NOT "$ENV{TESSEL_CACHE}" STREQUAL "")
    set(TESSEL_PEER_CACHE $ENV{TESSEL_CACHE})
  else()
    set(TESSEL_PEER_CACHE /var/cache/tessel)
  endif()
  set(TESSEL_VIM_EXE ${TESSEL_PEER_CACHE}/vim-9.2.0995-${TESSEL_WINDOWS_ARCH}/vim.exe
      CACHE FILEPATH "vim.exe the peer suite talks to")
  tessel_gtest(vim_peer_tests
    ${VIMREMOTE_TESTS}/vim_peer_test.cpp
    ${VIMREMOTE_TESTS}/vim_process_win32.cpp
    ${VIMREMOTE_TESTS}/server_thread.cpp
    ${VIMREMOTE_SOURCES}
    ${WINDOW_LAYER})
  target_link_libraries(vim_peer_tests ${WINDOW_LIBS})
  set_tests_properties(vim_peer_tests PROPERTIES
    ENVIRONMENT "TESSEL_VIM_EXE=${TESSEL_VIM_EXE}" TIMEOUT 300)
endif()

# `make bench` builds it: the client's round trip against vim.exe.
if(WIN32)
  add_executable(vim_roundtrip_bench EXCLUDE_FROM_ALL
    ${TESSEL_SRC}/../bench/vim_roundtrip_bench.cpp
    ${VIMREMOTE_TESTS}/vim_process_win32.cpp
    ${VIMREMOTE_SOURCES}
    ${WINDOW_LAYER})
  target_link_libraries(vim_roundtrip_bench ${WINDOW_LIBS})
endif()
