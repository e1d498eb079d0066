# Shared settings: warnings, sanitizers, dependencies, generated build information.

set(QN_WARNINGS -Wall -Wextra)

# No fused multiply-add contraction anywhere: the SIMD batch transforms of the math library
# must give the same bits as the scalar formulas, whatever -march a build adds.
add_compile_options(-ffp-contract=off)

# What a build compiles besides the engine. A sanitizer build of CI turns these off: the main
# build already compiles every public header on its own, and the TSan stage only runs the
# "Threads" suites.
option(QN_VERIFY_HEADERS "Compile every public header on its own with every build" ON)
option(QN_TESTS_THREADS_ONLY "Build only the test sources that hold suites named *Threads" OFF)

if(QN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QN_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(NOT QN_SANITIZE STREQUAL "")
  # A sanitizer report only needs files and lines; full debug information makes objects several
  # times larger and the links much slower. Placed after the build type's -g, so it wins.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
endif()

if(QN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QN_BUILD_FUZZERS needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Third-party libraries (installed by scripts/setup). Their headers are SYSTEM includes.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Freetype REQUIRED)
find_package(tinyxml2 REQUIRED)
find_package(RapidJSON REQUIRED)
find_package(utf8cpp REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS EGL)
find_package(X11 REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LIBAGG REQUIRED IMPORTED_TARGET libagg)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(LIBXMP REQUIRED IMPORTED_TARGET libxmp)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# The Ogg Vorbis encoder makes the test, benchmark and seed files; the engine does not use it.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(LIBUNWIND REQUIRED IMPORTED_TARGET libunwind)
find_library(QN_AGG_FONT_FREETYPE aggfontfreetype_pic REQUIRED)
# AGG's FreeType font engine needs AGG and FreeType after it on the link line.
add_library(Quenor::agg_font_freetype STATIC IMPORTED GLOBAL)
set_target_properties(Quenor::agg_font_freetype PROPERTIES IMPORTED_LOCATION ${QN_AGG_FONT_FREETYPE}
  INTERFACE_LINK_LIBRARIES "PkgConfig::LIBAGG;Freetype::Freetype")
# The default font of the core archive: DejaVu Sans from fonts-dejavu-core, copied at build time.
find_file(QN_DEFAULT_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
# Its licence asks for the notice to travel with the font.
find_file(QN_DEFAULT_FONT_NOTICE copyright PATHS /usr/share/doc/fonts-dejavu-core NO_DEFAULT_PATH REQUIRED)
find_path(QN_RECAST_INCLUDE Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
find_library(QN_RECAST_LIB Recast REQUIRED)
find_library(QN_DETOUR_LIB Detour REQUIRED)
find_library(QN_DETOUR_CROWD_LIB DetourCrowd REQUIRED)
find_library(QN_DETOUR_TILECACHE_LIB DetourTileCache REQUIRED)
set(QN_RECAST_LIBS ${QN_DETOUR_TILECACHE_LIB} ${QN_DETOUR_CROWD_LIB} ${QN_DETOUR_LIB} ${QN_RECAST_LIB})
# Each layer names the libraries it uses (CMakeLists.txt, qn_add_layer); a test folder, benchmark
# or plug-in that uses one directly links it itself.

# Build information: the commit and the date of the build, for the version texts.
set(QN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE QN_BUILD_SHA
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QN_BUILD_SHA)
  set(QN_BUILD_SHA "0000000000000000000000000000000000000000")
endif()
string(TIMESTAMP QN_BUILD_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_info.h.in ${QN_GENERATED_DIR}/foundation/build_info.h @ONLY)

# Test executable of one folder: tests/<folder>/*.cpp. Suites whose name ends in "Threads"
# get the CTest label "threads" (they are the ones ThreadSanitizer runs).
function(qn_add_test_folder folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(QN_TESTS_THREADS_ONLY)
    # Only the sources that define a "...Threads" suite; a folder without one builds nothing.
    set(thread_sources)
    foreach(source ${sources})
      file(STRINGS ${source} suites REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?[ \t]*\\([ \t]*[A-Za-z0-9_]*Threads[ \t]*,")
      if(suites)
        list(APPEND thread_sources ${source})
      endif()
    endforeach()
    set(sources ${thread_sources})
  endif()
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${folder}")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${QN_WARNINGS})
  # The test sources themselves (not the engine they link, which keeps the build's own flags)
  # compile at -O1 with line tables only in an optimised build with debug info: half the
  # compile time of -O2 -g, and failures and sanitizer reports still name their lines. In the
  # ASan+UBSan build (clang, every test source) they compile unoptimised: the instrumented
  # optimiser is most of their compile time there (-O0 takes about half as long) and the run
  # spends its time mostly in the engine, which stays at -O1. The TSan build compiles only the
  # thread suites and runs them twenty times, so there the optimised form pays.
  if(QN_SANITIZE STREQUAL "address")
    target_compile_options(${name} PRIVATE -O0 -g1)
  else()
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  endif()
  target_link_libraries(${name} PRIVATE quenor_core GTest::gtest GTest::gtest_main GTest::gmock ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QN_TEST_TARGETS ${name})
  # GoogleTest's header costs each test source about two seconds of compiling; clang parses it
  # once per executable instead. Not with gcc 12: against a precompiled header it reports false
  # -Warray-bounds overflows in std::string concatenations of the tests.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  endif()
  if(NOT QN_TESTS_THREADS_ONLY)
    gtest_discover_tests(${name} TEST_FILTER "-*Threads.*:*Display.*" DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${folder}" TIMEOUT 300)
    # Suites whose name ends in "Display" move the X server's focus, keyboard and pointer: they
    # share one lock so that no two of them run at once.
    gtest_discover_tests(${name} TEST_FILTER "*Display.*" DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${folder}" RESOURCE_LOCK x11_input TIMEOUT 300)
  endif()
  # One label only: a list value ("folder;threads") does not survive the discovery script and
  # would leave these tests without the "threads" label.
  gtest_discover_tests(${name} TEST_FILTER "*Threads.*" DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS threads TIMEOUT 300)
  # A folder whose tests need more (a plug-in's sources, extra libraries, data) says so in its
  # own test.cmake, which sees the executable as QN_TEST_TARGET.
  set(QN_TEST_TARGET ${name})
  include(${CMAKE_CURRENT_SOURCE_DIR}/${folder}/test.cmake OPTIONAL)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/core_archive.cmake)
