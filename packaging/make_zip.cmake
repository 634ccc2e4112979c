# Makes one Windows zip: the program, the scenario runner with its two lists, the
# README, and symulator\ with the stand-in Kalmoro.dll and its own copy of both programs.
# With STRIP, the copies lose their debug information: Wine reads a whole image into
# memory, so it would cost every run.
#   cmake -DPROGRAM=... -DRUNNER=... -DSCENARIOS=... -DROBUSTNESS=... -DLIBRARY=... -DREADME=... -DSTAGE=dir
#         -DZIP=out.zip [-DSTRIP=...] -P make_zip.cmake
foreach(var PROGRAM RUNNER SCENARIOS ROBUSTNESS LIBRARY README STAGE ZIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "make_zip.cmake: ${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/symulator")
file(COPY_FILE "${PROGRAM}" "${STAGE}/Kalmoro_Tester.exe")
file(COPY_FILE "${RUNNER}" "${STAGE}/Kalmoro_Scenarios.exe")
file(COPY_FILE "${LIBRARY}" "${STAGE}/symulator/Kalmoro.dll")
if(STRIP)
    foreach(file Kalmoro_Tester.exe Kalmoro_Scenarios.exe symulator/Kalmoro.dll)
        execute_process(COMMAND "${STRIP}" --strip-unneeded "${STAGE}/${file}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "make_zip.cmake: ${STRIP} failed on ${file}")
        endif()
    endforeach()
endif()
# Copied once stripped: strip stamps the time into each file it writes.
file(COPY_FILE "${STAGE}/Kalmoro_Tester.exe" "${STAGE}/symulator/Kalmoro_Tester.exe")
file(COPY_FILE "${STAGE}/Kalmoro_Scenarios.exe" "${STAGE}/symulator/Kalmoro_Scenarios.exe")

# Windows line ends, and a byte-order mark so that every Notepad reads the Polish as UTF-8.
file(READ "${README}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${STAGE}/README.txt" "${bom}${text}")
# The runner reads its list as UTF-8 and takes either line end.
file(COPY_FILE "${SCENARIOS}" "${STAGE}/nfz_test.txt")
file(COPY_FILE "${SCENARIOS}" "${STAGE}/symulator/nfz_test.txt")
file(COPY_FILE "${ROBUSTNESS}" "${STAGE}/robustness.txt")
file(COPY_FILE "${ROBUSTNESS}" "${STAGE}/symulator/robustness.txt")

file(REMOVE "${ZIP}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip
            Kalmoro_Tester.exe Kalmoro_Scenarios.exe nfz_test.txt robustness.txt README.txt
            symulator/Kalmoro_Tester.exe symulator/Kalmoro_Scenarios.exe symulator/nfz_test.txt
            symulator/robustness.txt
            symulator/Kalmoro.dll
    WORKING_DIRECTORY "${STAGE}"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "make_zip.cmake: could not write ${ZIP}")
endif()
