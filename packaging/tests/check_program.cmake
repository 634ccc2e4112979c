# Checks the Windows program's file as the binutils read it: a GUI program of the
# expected kind (PE32 for i686, PE32+ for x86_64) that imports from Kalmoro.dll exactly
# the library's five functions, by name, and carries the manifest (common controls 6,
# asInvoker, aware of each monitor's dpi, else the system's) and a Polish version resource
# of the project's version VERSION (four numbers), in the manifest too.
#   cmake -DOBJDUMP=... -DWINDRES=... -DFILE=Kalmoro_Tester.exe -DMAGIC=PE32|PE32+
#         -DVERSION=1.0.0.0 -P check_program.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed")
endif()

set(errors "")
string(REGEX MATCH "Magic[ \t]+[0-9a-f]+[ \t]+\\(([A-Z0-9+]+)\\)" _ "${headers}")
if(NOT CMAKE_MATCH_1 STREQUAL MAGIC)
    string(APPEND errors "  is ${CMAKE_MATCH_1}, not ${MAGIC}\n")
endif()
string(REGEX MATCH "Subsystem[ \t]+[0-9a-f]+[ \t]+\\(([^)]*)\\)" _ "${headers}")
if(NOT CMAKE_MATCH_1 STREQUAL "Windows GUI")
    string(APPEND errors "  subsystem is \"${CMAKE_MATCH_1}\", not \"Windows GUI\"\n")
endif()

# The import table lists, under each DLL's name, one line per function: hint, name.
string(REPLACE "\n" ";" lines "${headers}")
set(in_library FALSE)
set(imported "")
foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.*)$")
        string(TOLOWER "${CMAKE_MATCH_1}" dll)
        set(in_library FALSE)
        if(dll STREQUAL "kalmoro.dll")
            set(in_library TRUE)
        endif()
    elseif(in_library AND line MATCHES "^[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+([A-Za-z_0-9@]+)[ \t]*$")
        list(APPEND imported "${CMAKE_MATCH_1}")
    elseif(in_library AND line MATCHES "^[ \t]+[0-9a-f]+[ \t]+<none>")
        list(APPEND imported "<by ordinal>")
    elseif(line STREQUAL "")
        set(in_library FALSE)
    endif()
endforeach()
list(SORT imported)
set(expected Kalmoro_Create Kalmoro_Destroy Kalmoro_Login Kalmoro_Logout Kalmoro_Sprawdz)
if(NOT imported STREQUAL expected)
    string(APPEND errors "  imports from Kalmoro.dll: \"${imported}\", not \"${expected}\"\n")
endif()

# windres reads an executable's resources back as a resource script.
execute_process(COMMAND "${WINDRES}" -i "${FILE}" -J coff -O rc
                OUTPUT_VARIABLE resources RESULT_VARIABLE failed)
if(failed)
    string(APPEND errors "  ${WINDRES} cannot read its resources\n")
endif()
string(REPLACE "." ", " numbers "${VERSION}")
set(wanted
    "LANGUAGE 21, 1\n\n1 VERSIONINFO"  # LANG_POLISH, SUBLANG_DEFAULT
    "FILEVERSION ${numbers}"
    "PRODUCTVERSION ${numbers}"
    "VALUE \"FileVersion\", \"${VERSION}\""
    "VALUE \"ProductVersion\", \"${VERSION}\""
    "name=\"\"Kalmoro.Tester\"\" version=\"\"${VERSION}\"\""
    "VALUE \"Translation\", 0x415"
    "1 24 /* RT_MANIFEST */"
    "name=\"\"Microsoft.Windows.Common-Controls\"\" version=\"\"6.0.0.0\"\""
    "level=\"\"asInvoker\"\""
    ">true</dpiAware>"
    ">PerMonitorV2, system</dpiAwareness>")
foreach(text IN LISTS wanted)
    string(FIND "${resources}" "${text}" at)
    if(at EQUAL -1)
        string(APPEND errors "  its resources lack: ${text}\n")
    endif()
endforeach()

if(errors)
    message(FATAL_ERROR "${FILE}:\n${errors}")
endif()
message(STATUS "${FILE}: ${MAGIC}, Windows GUI, imports ${imported} from Kalmoro.dll, "
               "manifest and Polish version ${VERSION}")
