# The text tests check UTF-8 conversions against utfcpp.
target_link_libraries(${QN_TEST_TARGET} PRIVATE utf8cpp)
