# The fuzz targets, each built from its own <target>_fuzz.cpp and linked with
# the config and shell_logic libraries. Read by tests/fuzz/CMakeLists.txt,
# which builds them, and by tests/CMakeLists.txt, which runs them as tests.
set(FUZZ_TARGETS glob window_definition string_arg serving bridge_message base64)
