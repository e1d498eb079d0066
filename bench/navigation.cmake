# The anchor rows call Detour's query directly on the layer the engine built.
target_include_directories(${QN_TARGET} SYSTEM PRIVATE ${QN_RECAST_INCLUDE})
target_link_libraries(${QN_TARGET} PRIVATE ${QN_DETOUR_LIB})
