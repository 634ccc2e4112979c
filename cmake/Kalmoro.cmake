# The version is the one of project() alone. Windows writes it as four numbers (its version
# resource, the manifest): the parts project() leaves out are 0.
foreach(part MAJOR MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
        set(PROJECT_VERSION_${part} 0)
    endif()
endforeach()
set(KALMORO_VERSION_NUMBERS
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")
set(KALMORO_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")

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

# Compiles <target>, a test program, at -O1 without debug information, whatever the build
# type (a Debug build, the sanitizers' one, keeps its own): GoogleTest's and Qt Test's
# macros make -O2 with debug information take three times as long, and the code under
# test, in the libraries a test links, is built as the build type says.
function(kalmoro_test_program target)
    target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-O1;-g0>")
endfunction()

# One unit of <target> named <name>: a source in the build folder that includes <sources>
# (their .cpp files) by their paths in the project, found through -iquote of the project's
# folder, compiled in their place. Not CMake's UNITY_BUILD, whose sources name each file by
# its full path: those differ from clone to clone, so ccache could not reuse a unit's object
# in another clone of the same commit.
function(_kalmoro_unity_unit target name)
    set(text "// ${target}'s sources compiled as one unit (kalmoro_unity in cmake/Kalmoro.cmake).\n")
    set(members)
    foreach(source IN LISTS ARGN)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" in_project)
        if(NOT source MATCHES "\\.cpp$" OR NOT in_project)
            continue()
        endif()
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        string(APPEND text "#include \"${relative}\"\n")
        list(APPEND members ${source})
    endforeach()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${target}.${name}.unity.cpp)
    kalmoro_write_if_changed(${unit} "${text}")
    set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${unit})
    target_compile_options(${target} PRIVATE "-iquote${PROJECT_SOURCE_DIR}")
endfunction()

# Compiles <target>'s sources as one, so that the headers they share (windows.h, the
# standard library, GoogleTest's templates) are parsed and instantiated once. Only for a
# program, or a library whose objects every program that links it takes whole: from a static
# library that is one object, a program takes all or nothing. The sources' file-local names
# must differ, as they share one unit. Called once the target has all its sources.
function(kalmoro_unity target)
    get_target_property(sources ${target} SOURCES)
    _kalmoro_unity_unit(${target} all ${sources})
endfunction()

# Compiles <target>'s sources in groups, each group as one unit, for a static library that
# programs link in part: a program takes a group whole or not at all, so a group holds only
# sources that every program linking one of them can take (what calls the library apart from
# what does not). Sources in no group compile on their own.
#   kalmoro_unity_groups(<target> GROUP <name> <source>... [GROUP <name> <source>...]...)
function(kalmoro_unity_groups target)
    set(name)
    set(members)
    foreach(arg IN LISTS ARGN ITEMS GROUP)
        if(arg STREQUAL "GROUP")
            if(name)
                _kalmoro_unity_unit(${target} ${name} ${members})
            endif()
            set(name "")
            set(members)
        elseif(name STREQUAL "")
            set(name ${arg})
        else()
            list(APPEND members ${arg})
        endif()
    endforeach()
endfunction()

# GoogleTest's header and the standard library's most used ones, parsed once for every
# GoogleTest program instead of once per source file: they take the most of a test's compile.
# Every program reuses the one precompiled header of kalmoro_gtest_pch, compiled as they
# are (kalmoro_test_program; position-independent as an executable).
function(kalmoro_gtest_pch)
    add_library(kalmoro_gtest_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/gtest_pch.cpp)
    target_link_libraries(kalmoro_gtest_pch PRIVATE GTest::gtest)
    set_target_properties(kalmoro_gtest_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    if(NOT WIN32)
        target_compile_options(kalmoro_gtest_pch PRIVATE -fPIE)
    endif()
    kalmoro_test_program(kalmoro_gtest_pch)
    target_precompile_headers(kalmoro_gtest_pch PRIVATE
        <gtest/gtest.h> <algorithm> <chrono> <cstdio> <filesystem> <fstream> <map> <optional>
        <string> <string_view> <vector>)
endfunction()

# Registers a GoogleTest executable with CTest wherever it can run: on Linux one CTest
# per test case; in the Windows builds, under Wine (the emulator; 32-bit programs through
# qemu where the machine runs no 32-bit code), one CTest per executable, since each Wine
# process costs a second or more to start. That run is judged by the program's own XML
# report and closing line (scripts/gtest-run.sh), which name every case; a skipped case
# fails it, and GoogleTest's GTEST_ environment variables are cleared for it.
#   kalmoro_add_gtest(<target> [WORKING_DIRECTORY <dir>] [RUNS_APART <gtest pattern>]
#                     [PROPERTIES <name> <value>...])
# RUNS_APART: tests that skip themselves unless run in a configuration of their own (which
# the caller registers); they are left out of the ordinary run, since a skipped case fails
# the judge (and a skipped check kills a 32-bit process under qemu).
function(kalmoro_add_gtest target)
    cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;RUNS_APART" "PROPERTIES" ${ARGN})
    kalmoro_test_program(${target})
    target_precompile_headers(${target} REUSE_FROM kalmoro_gtest_pch)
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
    if(WIN32)
        set(filter)
        if(ARG_RUNS_APART)
            set(filter --gtest_filter=-${ARG_RUNS_APART})
        endif()
        add_test(NAME ${target}
                 COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/gtest-run.sh
                         ${CMAKE_CURRENT_BINARY_DIR}/${target}-report.xml
                         ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> ${filter}
                 WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
        # The first run may have to make the build's Wine prefix.
        set_tests_properties(${target} PROPERTIES TIMEOUT 600 ${ARG_PROPERTIES})
        return()
    endif()
    gtest_discover_tests(${target} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
                         DISCOVERY_TIMEOUT 300 ${properties})
endfunction()

# A GoogleTest executable linked against the scripted fake library, beside it in
# tests-bin.
function(kalmoro_fake_test target)
    cmake_parse_arguments(ARG "" "RUNS_APART" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} kalmoro_fake GTest::gtest_main)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KALMORO_TEST_BIN_DIR})
    kalmoro_origin_rpath(${target})
    set(apart)
    if(ARG_RUNS_APART)
        set(apart RUNS_APART ${ARG_RUNS_APART})
    endif()
    kalmoro_add_gtest(${target} WORKING_DIRECTORY ${KALMORO_TEST_BIN_DIR} ${apart})
endfunction()
