# Installing exports a CMake package: find_package(Quenor) gives Quenor::core.
include(CMakePackageConfigHelpers)
install(TARGETS quenor_core EXPORT QuenorTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The layers' public headers, in the folders they are included from.
get_property(QN_PUBLIC_HEADERS GLOBAL PROPERTY QN_PUBLIC_HEADERS)
foreach(header ${QN_PUBLIC_HEADERS})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${header})
  get_filename_component(folder ${relative} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quenor/${folder})
endforeach()
install(EXPORT QuenorTargets NAMESPACE Quenor:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quenor)
file(WRITE ${CMAKE_BINARY_DIR}/QuenorConfig.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(ZLIB)
find_dependency(Freetype)
find_dependency(tinyxml2)
find_dependency(utf8cpp)
find_dependency(X11)
find_dependency(PkgConfig)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LIBUNWIND REQUIRED IMPORTED_TARGET libunwind)
pkg_check_modules(LIBAGG REQUIRED IMPORTED_TARGET libagg)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
include("${CMAKE_CURRENT_LIST_DIR}/QuenorTargets.cmake")
]=])
configure_package_config_file(${CMAKE_BINARY_DIR}/QuenorConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuenorConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quenor)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuenorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuenorConfig.cmake ${CMAKE_BINARY_DIR}/QuenorConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quenor)
