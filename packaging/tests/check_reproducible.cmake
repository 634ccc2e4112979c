# Checks the causes of two builds' zips differing that can be seen in one build: every PE
# file in the zip is stamped with the source date (EPOCH), as is each table of its resources
# (or 0, as windres leaves them), and names none of the build's folders (FOLDERS: the
# sources' and the build's), and the zip's entries come sorted by name,
# each with the source date's time and the same permissions, and without the extra fields
# that carry times of their own or an owner. packaging/reproduce.sh compares whole builds.
#   cmake -DZIP=... -DSTAGE=... -DEPOCH=seconds -DZIPINFO=zipinfo -DOBJDUMP=objdump
#         "-DFOLDERS=dir;dir" -P check_reproducible.cmake
set(errors "")

# The COFF header's TimeDateStamp: four bytes, little-endian, after "PE\0\0" and two fields.
function(pe_time_stamp file out)
    file(READ "${file}" at OFFSET 60 LIMIT 4 HEX)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" at "${at}")
    math(EXPR header "0x${at} + 8")
    file(READ "${file}" stamp OFFSET ${header} LIMIT 4 HEX)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" stamp "${stamp}")
    math(EXPR stamp "0x${stamp}")
    set(${out} ${stamp} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE programs RELATIVE "${STAGE}" "${STAGE}/*.exe" "${STAGE}/*.dll")
list(SORT programs)
if(NOT programs)
    string(APPEND errors "  no program in ${STAGE}\n")
endif()
foreach(program IN LISTS programs)
    pe_time_stamp("${STAGE}/${program}" stamp)
    if(NOT stamp EQUAL EPOCH)
        string(APPEND errors "  ${program} is stamped ${stamp}, not the source date ${EPOCH}\n")
    endif()
    # Every table of the resource directory has a time stamp of its own.
    execute_process(COMMAND "${OBJDUMP}" -p "${STAGE}/${program}" OUTPUT_VARIABLE headers
                    RESULT_VARIABLE failed)
    string(REGEX MATCHALL "Table: Char: [0-9]+, Time: [0-9a-f]+" tables "${headers}")
    if(failed OR NOT tables)
        string(APPEND errors "  ${program} shows no resource directory to ${OBJDUMP}\n")
    endif()
    foreach(table IN LISTS tables)
        string(REGEX REPLACE ".*Time: " "" time "${table}")
        math(EXPR time "0x${time}")
        if(NOT time EQUAL 0 AND NOT time EQUAL EPOCH)
            string(APPEND errors "  ${program}: a table of its resources is stamped ${time}\n")
            break()
        endif()
    endforeach()
    # A folder as written (__FILE__, debug information) or made a name (dlltool's symbols).
    file(STRINGS "${STAGE}/${program}" texts)
    foreach(folder IN LISTS FOLDERS)
        string(MAKE_C_IDENTIFIER "${folder}" name)
        foreach(form IN ITEMS "${folder}" "${name}")
            string(LENGTH "${form}" length)
            if(length LESS 8)
                continue()  # so short a name may be any symbol's
            endif()
            string(FIND "${texts}" "${form}" at)
            if(NOT at EQUAL -1)
                string(APPEND errors "  ${program} names the build's folder as ${form}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

# zip keeps times in steps of two seconds, rounding an odd second up.
math(EXPR even "(${EPOCH} + 1) / 2 * 2")
set(ENV{SOURCE_DATE_EPOCH} ${even})
string(TIMESTAMP day "%d" UTC)
string(REGEX REPLACE "^0" "" day "${day}")
string(TIMESTAMP when "%Y %b ${day} %H:%M:%S" UTC)

execute_process(COMMAND "${ZIPINFO}" -v "${ZIP}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${ZIPINFO} cannot read ${ZIP}")
endif()
string(REGEX MATCHALL "Central directory entry #[0-9]+:\n-+\n\n  [^\n]+\n(\n|  [^\n]*\n|    [^\n]*\n)*"
       entries "${listing}")
set(names "")
foreach(entry IN LISTS entries)
    string(REGEX MATCH "\n-+\n\n  ([^\n]+)\n" _ "${entry}")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND names "${name}")
    string(REGEX MATCH "file last modified on \\(DOS date/time\\): +([^\n]+)\n" _ "${entry}")
    if(NOT CMAKE_MATCH_1 STREQUAL when)
        string(APPEND errors "  ${name}: its time is ${CMAKE_MATCH_1}, not the source date's ${when}\n")
    endif()
    string(REGEX MATCH "Unix file attributes \\(([0-7]+) octal\\)" _ "${entry}")
    if(NOT CMAKE_MATCH_1 STREQUAL "100644")
        string(APPEND errors "  ${name}: permissions ${CMAKE_MATCH_1}, not 100644\n")
    endif()
    # Extended timestamp, Info-ZIP's Unix fields (times, owner), NTFS times, PKWARE's Unix.
    string(REGEX MATCHALL "subfield with ID 0x(5455|5855|7855|7875|000a|000d)" varying "${entry}")
    if(varying)
        string(APPEND errors "  ${name} carries extra fields that vary between builds: ${varying}\n")
    endif()
endforeach()
set(sorted ${names})
list(SORT sorted)
if(NOT names STREQUAL sorted)
    string(APPEND errors "  entries in the order \"${names}\", not sorted\n")
endif()
list(LENGTH names count)
if(count EQUAL 0)
    string(APPEND errors "  no entry read\n")
endif()

if(errors)
    message(FATAL_ERROR "${ZIP}:\n${errors}")
endif()
message(STATUS "${ZIP}: ${programs} stamped ${EPOCH}, naming no build folder; ${count} entries sorted, each of ${when} UTC, "
               "permissions 100644, no extra field of its own")
