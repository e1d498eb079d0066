target_link_libraries(${QN_TARGET} PRIVATE PkgConfig::LIBAGG)
