# Fails unless the library defines exactly the five functions in its dynamic symbol table.
# Run as: cmake -DNM=<nm> -DLIBRARY=<libKalmoro.so> -P CheckExports.cmake
if(NOT NM)
    set(NM nm)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(found "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # "<address> <type> <name>[@version]"
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^@ ]+)")
        list(APPEND found ${CMAKE_MATCH_1})
    endif()
endforeach()
list(SORT found)

set(expected Kalmoro_Create Kalmoro_Destroy Kalmoro_Login Kalmoro_Logout Kalmoro_Sprawdz)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "Exported: ${found}\nExpected exactly: ${expected}")
endif()
message(STATUS "Exported exactly: ${found}")
