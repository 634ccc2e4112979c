# Executables find libKalmoro.so beside themselves (or first on LD_LIBRARY_PATH), in the
# build tree as after installation, and never in the build tree's own library folders.
function(kalmoro_origin_rpath target)
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "$ORIGIN")
endfunction()

# A GoogleTest executable linked against the scripted fake library.
function(kalmoro_fake_test target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} kalmoro_fake GTest::gtest_main)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KALMORO_TEST_BIN_DIR})
    kalmoro_origin_rpath(${target})
    gtest_discover_tests(${target} WORKING_DIRECTORY ${KALMORO_TEST_BIN_DIR}
                         DISCOVERY_TIMEOUT 60)
endfunction()
