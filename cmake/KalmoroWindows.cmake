# What a Windows build (cmake --toolchain cmake/toolchain-mingw-*.cmake) adds: GoogleTest
# built with the cross compiler, Wine as the emulator of both builds, Kalmoro.dll
# with exactly its five functions, and the checks of every Windows binary.

# 32 or 64 bits, decided here for every folder: the machine and kind the binary checks
# expect, the library's decorated names (KALMORO_WIN64 OFF: __stdcall names with their
# argument bytes) and the zip's name.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KALMORO_WIN64 ON)
    set(KALMORO_PE_MACHINE x86-64)
    set(KALMORO_PE_MAGIC PE32+)
    set(KALMORO_ZIP_KIND win64)
else()
    set(KALMORO_WIN64 OFF)
    set(KALMORO_PE_MACHINE i386)
    set(KALMORO_PE_MAGIC PE32)
    set(KALMORO_ZIP_KIND win32)
endif()
# Every Windows program of the build runs under Wine (64-bit or 32-bit loader by the
# program's kind), in a Wine session of the build's own (prefix, wineserver, display):
# see scripts/wine-run.sh.
set(KALMORO_WINE_SESSION ${CMAKE_BINARY_DIR}/wine)
set(KALMORO_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KALMORO_WINE_RUN} ${KALMORO_WINE_SESSION})

# Debian packages GoogleTest's sources only for Windows toolchains.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
    kalmoro_test_program(${lib})
    if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
    endif()
endforeach()

# Resources (version, manifest) go into programs and DLLs of several folders, so the
# language is enabled here, above them all.
enable_language(RC)

# What every shipped file's version resource names as its product.
set(KALMORO_PRODUCT_NAME Kalmoro_Tester)

# Gives <target>, a shipped program or DLL, its version resource (cmake/VersionInfo.rc.in):
# the project's version, DESCRIPTION (Polish, UTF-8, no double quotes), the product, its
# file's name; and with MANIFEST <file>, that file as the process's manifest. DESCRIPTION
# is kept as the target's KALMORO_FILE_DESCRIPTION, which the checks of what ships read.
function(kalmoro_version_resource target)
    cmake_parse_arguments(ARG "" "DESCRIPTION;MANIFEST" "" ${ARGN})
    if(NOT ARG_DESCRIPTION OR ARG_DESCRIPTION MATCHES "\"")
        message(FATAL_ERROR "kalmoro_version_resource(${target}): a DESCRIPTION without double quotes")
    endif()
    set(KALMORO_RC_TARGET ${target})
    set(KALMORO_RC_DESCRIPTION "${ARG_DESCRIPTION}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(KALMORO_RC_FILE_TYPE VFT_DLL)
    else()
        set(KALMORO_RC_FILE_TYPE VFT_APP)
    endif()
    set(KALMORO_RC_MANIFEST "")
    set(depends "")
    if(ARG_MANIFEST)
        # windres finds the manifest on the target's include path; a bare name keeps the
        # build's folders out of the resource script.
        get_filename_component(folder "${ARG_MANIFEST}" DIRECTORY)
        get_filename_component(name "${ARG_MANIFEST}" NAME)
        set(KALMORO_RC_MANIFEST "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${name}\"\n")
        target_include_directories(${target} PRIVATE ${folder})
        set(depends OBJECT_DEPENDS ${ARG_MANIFEST})
    endif()
    file(READ ${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in script)
    string(CONFIGURE "${script}" script @ONLY)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    # The file's names come from the target as built.
    file(GENERATE OUTPUT ${rc} CONTENT "${script}")
    set_source_files_properties(${rc} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-c;65001" ${depends})
    target_sources(${target} PRIVATE ${rc})
    set_target_properties(${target} PROPERTIES KALMORO_FILE_DESCRIPTION "${ARG_DESCRIPTION}")
endfunction()

# The project's own code speaks to the system in UTF-16 (the W functions), and min and max
# stay the standard library's. windows.h leaves out the rarer parts (OLE, the shell, sockets,
# ...), which each file that uses one includes itself: half of its parsing time.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# A program that starts at wmain or wWinMain, so that its arguments come in UTF-16.
function(kalmoro_unicode_entry target)
    target_link_options(${target} PRIVATE -municode)
endfunction()

# Makes <target>, a SHARED library, the Windows Kalmoro.dll: it exports the five
# functions of binding/Kalmoro.def under their plain names, and whoever links <target>
# gets an import library that binds those names, which on i686 a caller's decorated
# __stdcall references (_Kalmoro_Login@24) must match: a changed signature fails the
# link. The import library that ld writes itself has only the plain names, so dlltool's
# replaces it after each link. dlltool names the symbols it writes, which stay in every
# program that links the library, after the file it is given: the file's name alone, so
# that no build folder gets into a program.
function(kalmoro_dll target)
    set_property(GLOBAL APPEND PROPERTY KALMORO_DLL_TARGETS ${target})
    target_sources(${target} PRIVATE ${KALMORO_DEF})
    target_link_options(${target} PRIVATE LINKER:--kill-at)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME Kalmoro)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${KALMORO_DEF} --dllname Kalmoro.dll
                --output-lib $<TARGET_LINKER_FILE_NAME:${target}>
        WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${target}>
        VERBATIM)
    add_test(NAME BinaryCheck.${target}
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:${target}>
                     -DMACHINE=${KALMORO_PE_MACHINE} -DMAGIC=${KALMORO_PE_MAGIC} -DEXPORTS_KALMORO=ON
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckPE.cmake)
endfunction()

# Whether <target> links one of the Kalmoro.dll targets, directly or through static and
# interface libraries.
function(_kalmoro_links_library target out_var)
    set(${out_var} OFF PARENT_SCOPE)
    get_property(dlls GLOBAL PROPERTY KALMORO_DLL_TARGETS)
    set(seen)
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending t)
        if(t IN_LIST seen OR NOT TARGET ${t})
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(aliased ${t} ALIASED_TARGET)
        if(aliased)
            set(t ${aliased})
        endif()
        if(t IN_LIST dlls)
            set(${out_var} ON PARENT_SCOPE)
            return()
        endif()
        get_target_property(type ${t} TYPE)
        set(direct)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${t} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
        foreach(dep IN LISTS direct interface)
            # Plain names only; generator expressions such as $<LINK_ONLY:x> are unwrapped.
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
            if(dep AND NOT dep MATCHES "[$<>]")
                list(APPEND pending ${dep})
            endif()
        endforeach()
    endwhile()
endfunction()

function(_kalmoro_executables dir out_var)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(found)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "EXECUTABLE")
            list(APPEND found ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        if(NOT sub MATCHES "googletest")
            _kalmoro_executables(${sub} more)
            list(APPEND found ${more})
        endif()
    endforeach()
    set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level CMakeLists.txt: a check of each of the
# project's executables (machine, PE32/PE32+, no MinGW runtime DLL, and, when it links
# Kalmoro.dll, exactly the five names imported from it).
function(kalmoro_check_windows_executables)
    _kalmoro_executables(${PROJECT_SOURCE_DIR} executables)
    foreach(exe IN LISTS executables)
        _kalmoro_links_library(${exe} links)
        add_test(NAME BinaryCheck.${exe}
                 COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:${exe}>
                         -DMACHINE=${KALMORO_PE_MACHINE} -DMAGIC=${KALMORO_PE_MAGIC}
                         -DIMPORTS_KALMORO=${links}
                         -P ${PROJECT_SOURCE_DIR}/cmake/CheckPE.cmake)
    endforeach()
endfunction()
