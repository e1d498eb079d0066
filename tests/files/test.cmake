# The tests write their zip archives with minizip.
target_link_libraries(${QN_TEST_TARGET} PRIVATE PkgConfig::MINIZIP)
