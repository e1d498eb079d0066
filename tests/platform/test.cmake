# The window and input tests talk to the X server themselves (XTest fakes the keys).
target_link_libraries(${QN_TEST_TARGET} PRIVATE X11::X11 X11::Xtst)
