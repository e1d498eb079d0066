# Initial cache of the ASan+UBSan build: cmake -C cmake/asan_build.cmake -S . -B build-asan -G Ninja
# One clang tree serves the sanitizer test run and the libFuzzer targets (scripts/fuzz builds only
# the fuzzers in it). It compiles nothing those runs don't use: no benchmarks, no example hosts,
# no header-on-its-own checks (the main build does those), line tables only for debug information.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
# Debug keeps the assertions on; -O1 keeps the sanitized tests and the fuzzers fast enough.
set(CMAKE_BUILD_TYPE Debug CACHE STRING "")
set(CMAKE_C_FLAGS_DEBUG "-O1" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-O1" CACHE STRING "")
set(QN_SANITIZE address CACHE STRING "")
set(QN_BUILD_TESTS ON CACHE BOOL "")
set(QN_BUILD_FUZZERS ON CACHE BOOL "")
set(QN_BUILD_BENCH OFF CACHE BOOL "")
set(QN_BUILD_EXAMPLES OFF CACHE BOOL "")
set(QN_VERIFY_HEADERS OFF CACHE BOOL "")
