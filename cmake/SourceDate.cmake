# What makes two builds of one commit ship the same bytes. The one time that a build writes
# into what it ships (the PE headers' time stamps, the zip entries' times) is
# KALMORO_SOURCE_DATE_EPOCH: SOURCE_DATE_EPOCH when set, else the time of the commit that is
# built, else a fixed date. It is read when the build is configured.
set(KALMORO_FIXED_DATE 1767225600)  # 2026-01-01 00:00:00 UTC, for a tree without its history
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(KALMORO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(COMMAND git log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE KALMORO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT KALMORO_SOURCE_DATE_EPOCH)
        set(KALMORO_SOURCE_DATE_EPOCH ${KALMORO_FIXED_DATE})
    endif()
endif()
# A zip keeps DOS times, which start in 1980 and have no later end than 2107.
if(NOT KALMORO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$" OR KALMORO_SOURCE_DATE_EPOCH LESS 315532800
   OR KALMORO_SOURCE_DATE_EPOCH GREATER 4354819199)
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${KALMORO_SOURCE_DATE_EPOCH}': seconds since 1970 "
                        "from 1980 to 2107 are needed")
endif()
message(STATUS "Source date: ${KALMORO_SOURCE_DATE_EPOCH}")

# Build folders never reach a binary (__FILE__, debug information): the sources are `.`,
# the build folder `build`. The later option wins where both match (a build inside the sources).
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")

if(WIN32)
    # ld stamps each PE file it writes with SOURCE_DATE_EPOCH when it is set, and with the
    # time of the link otherwise.
    set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KALMORO_SOURCE_DATE_EPOCH})
    set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_CXX_LINKER_LAUNCHER})
endif()
