# Makes one Windows zip: the program, the README, and symulator\ with the stand-in
# Kalmoro.dll and its own copy of the program. With STRIP, the copies lose their debug
# information: Wine reads a whole image into memory, so it would cost every run.
#   cmake -DPROGRAM=... -DLIBRARY=... -DREADME=... -DSTAGE=dir -DZIP=out.zip [-DSTRIP=...]
#         -P make_zip.cmake
foreach(var PROGRAM LIBRARY README STAGE ZIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "make_zip.cmake: ${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/symulator")
file(COPY_FILE "${PROGRAM}" "${STAGE}/Kalmoro_Tester.exe")
file(COPY_FILE "${LIBRARY}" "${STAGE}/symulator/Kalmoro.dll")
if(STRIP)
    foreach(file Kalmoro_Tester.exe symulator/Kalmoro.dll)
        execute_process(COMMAND "${STRIP}" --strip-unneeded "${STAGE}/${file}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "make_zip.cmake: ${STRIP} failed on ${file}")
        endif()
    endforeach()
endif()
# Copied once stripped: strip stamps the time into each file it writes.
file(COPY_FILE "${STAGE}/Kalmoro_Tester.exe" "${STAGE}/symulator/Kalmoro_Tester.exe")

# Windows line ends, and a byte-order mark so that every Notepad reads the Polish as UTF-8.
file(READ "${README}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${STAGE}/README.txt" "${bom}${text}")

file(REMOVE "${ZIP}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip
            Kalmoro_Tester.exe README.txt symulator/Kalmoro_Tester.exe symulator/Kalmoro.dll
    WORKING_DIRECTORY "${STAGE}"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "make_zip.cmake: could not write ${ZIP}")
endif()
