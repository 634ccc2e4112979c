# Checks one Windows binary from its headers (objdump -p). Fails unless it is a PE file for
# MACHINE (i386 or x86-64) with the optional header MAGIC (PE32 or PE32+), needs no MinGW
# runtime DLL (everything is linked statically), and:
#   EXPORTS_KALMORO=ON  exports exactly the five functions of Kalmoro.dll, by plain name;
#   IMPORTS_KALMORO=ON  imports exactly those five names from Kalmoro.dll;
#   IMPORTS_KALMORO=OFF imports nothing from Kalmoro.dll.
# Run as: cmake -DOBJDUMP=<objdump> -DFILE=<file> -DMACHINE=.. -DMAGIC=.. [...] -P CheckPE.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${FILE}")
endif()

set(errors "")
set(five Kalmoro_Create Kalmoro_Destroy Kalmoro_Login Kalmoro_Logout Kalmoro_Sprawdz)

if(NOT listing MATCHES "file format pei-${MACHINE}\n")
    string(APPEND errors "not a PE file for ${MACHINE}\n")
endif()
string(REGEX MATCH "\nMagic[\t ]+[0-9a-fA-F]+[\t ]+\\(([A-Z0-9+]+)\\)" magic "${listing}")
if(NOT CMAKE_MATCH_1 STREQUAL MAGIC)
    string(APPEND errors "optional header is '${CMAKE_MATCH_1}', not ${MAGIC}\n")
endif()

# Imports: "DLL Name: X.dll", then one line per name until a blank line.
string(REPLACE "\n" ";" lines "${listing}")
set(dll "")
set(dlls "")
set(from_kalmoro "")
set(in_exports OFF)
set(exported "")
foreach(line IN LISTS lines)
    if(line MATCHES "^\tDLL Name: (.+)$")
        set(dll ${CMAKE_MATCH_1})
        list(APPEND dlls ${dll})
    elseif(line MATCHES "^[\t ]*$")
        set(dll "")
        set(in_exports OFF)
    elseif(dll STREQUAL "Kalmoro.dll" AND line MATCHES "^\t[0-9a-fA-F]+[\t ]+[0-9]+[\t ]+([^\t ]+)$")
        list(APPEND from_kalmoro ${CMAKE_MATCH_1})
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(in_exports ON)
    elseif(in_exports AND line MATCHES "^\t\\[ *[0-9]+\\] ([^\t ]+)$")
        list(APPEND exported ${CMAKE_MATCH_1})
    endif()
endforeach()

foreach(d IN LISTS dlls)
    string(TOLOWER "${d}" lower)
    if(lower MATCHES "^(libstdc\\+\\+|libgcc|libwinpthread|libssp)")
        string(APPEND errors "needs the MinGW runtime DLL ${d}\n")
    endif()
endforeach()

if(EXPORTS_KALMORO)
    list(SORT exported)
    if(NOT exported STREQUAL five)
        string(APPEND errors "exports '${exported}', not exactly '${five}'\n")
    endif()
endif()

if(DEFINED IMPORTS_KALMORO)
    list(SORT from_kalmoro)
    if(IMPORTS_KALMORO)
        if(NOT "Kalmoro.dll" IN_LIST dlls)
            string(APPEND errors "does not import Kalmoro.dll (imports: ${dlls})\n")
        elseif(NOT from_kalmoro STREQUAL five)
            string(APPEND errors "imports '${from_kalmoro}' from Kalmoro.dll, not exactly '${five}'\n")
        endif()
    elseif("Kalmoro.dll" IN_LIST dlls)
        string(APPEND errors "imports Kalmoro.dll, which it does not link\n")
    endif()
endif()

if(errors)
    message(FATAL_ERROR "${FILE}:\n${errors}")
endif()
message(STATUS "${FILE}: ${MACHINE} ${MAGIC}, imports ${dlls}")
