# The debug builds' check that main-thread-only functions run on R's main
# thread (a death test, so not under Wine).
if(NOT WIN32)
  tessel_gtest(main_thread_check_tests
    ${CMAKE_CURRENT_LIST_DIR}/../main_thread/main_thread_check_test.cpp
    ${TESSEL_SRC}/browser/open_nodes.cpp
    ${TESSEL_SRC}/core/link_state.cpp
    ${TESSEL_SRC}/platform/posix/thread_posix.cpp)
endif()
