# Executables find libKalmoro.so beside themselves (or first on LD_LIBRARY_PATH), in the
# build tree as after installation, and never in the build tree's own library folders.
# On Windows a program finds Kalmoro.dll beside itself anyway.
function(kalmoro_origin_rpath target)
    if(WIN32)
        return()
    endif()
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "$ORIGIN")
endfunction()

# Writes a generated file only when its content changes, so nothing rebuilds needlessly.
function(kalmoro_write_if_changed file content)
    if(EXISTS ${file})
        file(READ ${file} old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE ${file} "${content}")
endfunction()

# Registers the tests of a GoogleTest executable with CTest wherever they can run: on
# Linux and, through Wine (the emulator), in the x86_64 Windows build. The i686 build is
# only built and inspected here, so its tests are not registered.
#   kalmoro_add_gtest(<target> [WORKING_DIRECTORY <dir>] [PROPERTIES <name> <value>...])
function(kalmoro_add_gtest target)
    cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "PROPERTIES" ${ARGN})
    if(WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        return()
    endif()
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(properties)
    if(ARG_PROPERTIES)
        set(properties PROPERTIES ${ARG_PROPERTIES})
    endif()
    # The first run under Wine may have to make the build's Wine prefix.
    gtest_discover_tests(${target} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
                         DISCOVERY_TIMEOUT 300 ${properties})
endfunction()

# A GoogleTest executable linked against the scripted fake library, beside it in
# tests-bin.
function(kalmoro_fake_test target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} kalmoro_fake GTest::gtest_main)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KALMORO_TEST_BIN_DIR})
    kalmoro_origin_rpath(${target})
    kalmoro_add_gtest(${target} WORKING_DIRECTORY ${KALMORO_TEST_BIN_DIR})
endfunction()
