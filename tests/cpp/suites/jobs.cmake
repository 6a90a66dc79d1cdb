# The job hand-off between the listener thread and R's main thread, with a
# test thread and a pipe in R's place (R's headers only, for the types).
execute_process(COMMAND R CMD config --cppflags OUTPUT_VARIABLE R_CPPFLAGS
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^-I" "" R_INCLUDE "${R_CPPFLAGS}")
tessel_gtest(main_thread_jobs_tests
  ${CMAKE_CURRENT_LIST_DIR}/../jobs/main_thread_jobs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../jobs/jobs_standins.cpp
  ${TESSEL_SRC}/jobs/main_thread_jobs.cpp)
target_include_directories(main_thread_jobs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${R_INCLUDE})
set_tests_properties(main_thread_jobs_tests PROPERTIES TIMEOUT 120)
