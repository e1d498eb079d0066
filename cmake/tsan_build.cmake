# Initial cache of the TSan build: cmake -C cmake/tsan_build.cmake -S . -B build-tsan -G Ninja,
# then build the target qn_tests. Only the test sources that hold "...Threads" suites are
# compiled (QN_TESTS_THREADS_ONLY), with what they load; nothing else of the tree.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(QN_SANITIZE thread CACHE STRING "")
set(QN_BUILD_TESTS ON CACHE BOOL "")
set(QN_TESTS_THREADS_ONLY ON CACHE BOOL "")
set(QN_BUILD_FUZZERS OFF CACHE BOOL "")
set(QN_BUILD_BENCH OFF CACHE BOOL "")
set(QN_BUILD_EXAMPLES OFF CACHE BOOL "")
set(QN_VERIFY_HEADERS OFF CACHE BOOL "")
# Line tables are all a race report needs; full debug information only lengthens the build.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
