# Installing exports a CMake package: find_package(Quenor) gives Quenor::core.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
install(TARGETS quenor_core qn_deps EXPORT QuenorTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir ${QN_CORE_DIRS})
  if(dir MATCHES "(^|/)linux$")
    continue()
  endif()
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/ DESTINATION include/quenor/${dir}
    FILES_MATCHING PATTERN "*.h" PATTERN "linux" EXCLUDE)
endforeach()
install(DIRECTORY ${QN_GENERATED_DIR}/ DESTINATION include/quenor FILES_MATCHING PATTERN "*.h")
install(EXPORT QuenorTargets NAMESPACE Quenor:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quenor)
file(WRITE ${CMAKE_BINARY_DIR}/QuenorConfig.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(ZLIB)
find_dependency(Freetype)
find_dependency(tinyxml2)
find_dependency(utf8cpp)
find_dependency(OpenGL COMPONENTS EGL)
find_dependency(X11)
find_dependency(PkgConfig)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LIBUNWIND REQUIRED IMPORTED_TARGET libunwind)
pkg_check_modules(LIBAGG REQUIRED IMPORTED_TARGET libagg)
include("${CMAKE_CURRENT_LIST_DIR}/QuenorTargets.cmake")
if(NOT TARGET Quenor::core)
  add_library(Quenor::core ALIAS Quenor::quenor_core)
endif()
]=])
configure_package_config_file(${CMAKE_BINARY_DIR}/QuenorConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuenorConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quenor)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuenorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuenorConfig.cmake ${CMAKE_BINARY_DIR}/QuenorConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quenor)
