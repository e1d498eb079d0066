# The tests load the real plug-in through the plug-in host.
add_dependencies(${QN_TEST_TARGET} gamepad_provider)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_TEST_PLUGIN_DIR="$<TARGET_FILE_DIR:gamepad_provider>")
