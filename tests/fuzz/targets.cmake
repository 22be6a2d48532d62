# The fuzz targets and, for each, the program's sources it compiles besides
# its own <target>_fuzz.cpp (paths relative to the source tree; the config
# library is linked to all). Read by tests/fuzz/CMakeLists.txt, which builds
# them, and by tests/CMakeLists.txt, which runs them as tests.
set(FUZZ_TARGETS glob window_definition string_arg serving)
set(FUZZ_SOURCES_string_arg shell/command.cpp shell/args.cpp)
list(APPEND FUZZ_TARGETS bridge_message)
set(FUZZ_SOURCES_bridge_message shell/bridge_router.cpp shell/app_origin.cpp shell/command.cpp shell/args.cpp)
# The Base64 codec is part of the config library.
list(APPEND FUZZ_TARGETS base64)
