# The installed package as a user meets it (run by CTest and by CI):
#   cmake -DQN_BUILD=<build dir> -DQN_SOURCE=<source dir> -DQN_WORK=<scratch dir> -P consumer_test.cmake
# Installs the build into a scratch prefix and moves it elsewhere (the package must not care where
# it lies), then against that prefix only: builds examples/consumer (a host and a plug-in made
# with quenor_add_plugin), runs the host, which must load its plug-in and every engine plug-in
# installed with the package and read a file through the folder it mounted, checks that the
# plug-in exports exactly its three entry points, compiles every installed header on its own,
# and builds and runs the host once more with the flags and plug-in folder of quenor.pc.

foreach(variable QN_BUILD QN_SOURCE QN_WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "consumer_test.cmake needs ${variable}")
  endif()
  # Relative folders are taken from the current folder; the checks below compare whole paths.
  get_filename_component(${variable} "${${variable}}" ABSOLUTE)
endforeach()

# run(<command>...) in the scratch folder; the output lands in run_output.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${QN_WORK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}\n${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

set(prefix ${QN_WORK}/prefix)
file(REMOVE_RECURSE ${QN_WORK})
file(MAKE_DIRECTORY ${QN_WORK})
run(${CMAKE_COMMAND} --install ${QN_BUILD} --prefix ${QN_WORK}/staging)
file(RENAME ${QN_WORK}/staging ${prefix})

# Nothing installed may name the machine's build or source tree.
file(GLOB_RECURSE package_files ${prefix}/lib/cmake/Quenor/*.cmake ${prefix}/lib/pkgconfig/*.pc)
foreach(file ${package_files})
  file(READ ${file} text)
  foreach(tree ${QN_BUILD} ${QN_SOURCE} ${QN_WORK})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${tree}")
    endif()
  endforeach()
endforeach()

# The engine's plug-ins are installed with the package.
file(GLOB installed_plugins ${prefix}/lib/quenor/plugins/*.so)
list(LENGTH installed_plugins installed_plugin_count)
if(installed_plugin_count EQUAL 0)
  message(FATAL_ERROR "no plug-in installed under ${prefix}/lib/quenor/plugins")
endif()

# The host loads each plug-in once and names it: the package's and its own.
function(expect_plugins_used output count)
  string(REGEX MATCHALL "Using plug-in [^\n]+" used "${output}")
  list(LENGTH used used_count)
  if(NOT used_count EQUAL count)
    message(FATAL_ERROR "the host used ${used_count} plug-in(s), expected ${count}:\n${output}")
  endif()
  string(FIND "${output}" "Using plug-in OpenGL " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the host did not load the installed renderer plug-in:\n${output}")
  endif()
endfunction()

cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
set(configure_options -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
find_program(ccache ccache)
if(ccache)
  list(APPEND configure_options -DCMAKE_CXX_COMPILER_LAUNCHER=${ccache})
endif()

# The consumer: a host and its plug-in.
set(consumer ${QN_WORK}/consumer)
run(${CMAKE_COMMAND} -S ${QN_SOURCE}/examples/consumer -B ${consumer} ${configure_options})
run(${CMAKE_COMMAND} --build ${consumer} --parallel ${jobs})
file(WRITE ${QN_WORK}/hello.txt "Hello\n")
run(${consumer}/bin/consumer_host hello.txt)
math(EXPR expected_count "${installed_plugin_count} + 1")
expect_plugins_used("${run_output}" ${expected_count})
foreach(expected "ConsumerPlugin is running in the host" "Using plug-in ConsumerPlugin 1.0" "hello.txt: 6 bytes")
  string(FIND "${run_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the host did not print '${expected}':\n${run_output}")
  endif()
endforeach()

run(nm -D --defined-only ${consumer}/bin/consumer_plugin.so)
string(REGEX MATCHALL "[^\n]+" lines "${run_output}")
set(exports)
foreach(line ${lines})
  if(line MATCHES " ([^ ]+)$")
    list(APPEND exports ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exports)
if(NOT exports STREQUAL "PluginGetDescription;PluginLoad;PluginUnload")
  message(FATAL_ERROR "the plug-in exports ${exports}")
endif()

# Every installed header on its own, with nothing but the package.
set(headers_project ${QN_WORK}/headers)
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include/quenor ${prefix}/include/quenor/*.h)
if(NOT installed_headers)
  message(FATAL_ERROR "no headers installed under ${prefix}/include/quenor")
endif()
set(sources)
foreach(header ${installed_headers})
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${headers_project}/${name}.cpp "#include \"${header}\"\n#include \"${header}\"\n")
  list(APPEND sources ${name}.cpp)
endforeach()
file(WRITE ${headers_project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(QuenorHeaders LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Quenor REQUIRED)
add_library(headers OBJECT ${sources})
target_link_libraries(headers PRIVATE Quenor::core Quenor::picture_codecs)
")
run(${CMAKE_COMMAND} -S ${headers_project} -B ${headers_project}/build ${configure_options})
run(${CMAKE_COMMAND} --build ${headers_project}/build --parallel ${jobs})

# pkg-config users: the same host from quenor.pc's flags.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs --static quenor)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(pkg-config --variable=plugindir quenor)
string(STRIP "${run_output}" plugindir)
run(c++ -std=c++20 "-DQUENOR_PLUGINS_DIR=\"${plugindir}\"" ${QN_SOURCE}/examples/consumer/host.cpp ${flags}
  -o ${QN_WORK}/pkg_config_host)
run(${QN_WORK}/pkg_config_host)
expect_plugins_used("${run_output}" ${installed_plugin_count})
