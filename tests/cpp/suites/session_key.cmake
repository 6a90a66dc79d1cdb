# The optional session key: its framing in a datagram and its file's text,
# with the system's random generator (natively, and under Wine).
if(WIN32)
  set(RANDOM_PLATFORM ${TESSEL_SRC}/platform/win32/random_win32.cpp)
else()
  set(RANDOM_PLATFORM ${TESSEL_SRC}/platform/posix/random_posix.cpp)
endif()
tessel_gtest(session_key_tests
  ${CMAKE_CURRENT_LIST_DIR}/../listener/session_key_test.cpp
  ${TESSEL_SRC}/listener/session_key.cpp
  ${RANDOM_PLATFORM})
if(WIN32)
  target_link_libraries(session_key_tests bcrypt)
endif()
