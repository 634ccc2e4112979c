# Makes one Windows zip: the program, the scenario runner with its two lists, the
# README, and symulator\ with the stand-in Kalmoro.dll and its own copy of both programs;
# then SUMS, its SHA-256 in sha256sum's format. With STRIP, the copies lose their debug
# information: Wine reads a whole image into memory, so it would cost every run.
# Two builds of one commit make the same bytes: strip -p keeps the time stamp the linker
# wrote (the source date), and zip gets its entries sorted, each with the source date's
# time and the same permissions, and no extra fields (-X: no owner, no times of its own),
# in UTC (a zip holds times as a clock shows them).
#   cmake -DPROGRAM=... -DRUNNER=... -DSCENARIOS=... -DROBUSTNESS=... -DLIBRARY=... -DREADME=...
#         -DSTAGE=dir -DZIP=out.zip -DSUMS=SHA256SUMS -DVERSION=1.0.0.0 -DKIND=win64
#         -DEPOCH=seconds -DZIP_PROGRAM=zip [-DSTRIP=...] -P make_zip.cmake
foreach(var PROGRAM RUNNER SCENARIOS ROBUSTNESS LIBRARY README STAGE ZIP SUMS VERSION KIND EPOCH
            ZIP_PROGRAM)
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
        execute_process(COMMAND "${STRIP}" -p --strip-unneeded "${STAGE}/${file}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "make_zip.cmake: ${STRIP} failed on ${file}")
        endif()
    endforeach()
endif()
file(COPY_FILE "${STAGE}/Kalmoro_Tester.exe" "${STAGE}/symulator/Kalmoro_Tester.exe")
file(COPY_FILE "${STAGE}/Kalmoro_Scenarios.exe" "${STAGE}/symulator/Kalmoro_Scenarios.exe")

# Windows line ends, and a byte-order mark so that every Notepad reads the Polish as UTF-8.
# The README names the width of Kalmoro.dll this zip's programs need, and the other zip.
set(ZIP_NAME "Kalmoro_Tester-${VERSION}-${KIND}.zip")
if(KIND STREQUAL "win64")
    set(BITS 64)
    set(OTHER_BITS 32)
    set(OTHER_KIND win32)
elseif(KIND STREQUAL "win32")
    set(BITS 32)
    set(OTHER_BITS 64)
    set(OTHER_KIND win64)
else()
    message(FATAL_ERROR "make_zip.cmake: KIND is win32 or win64, not ${KIND}")
endif()
file(READ "${README}" text)
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${STAGE}/README.txt" "${bom}${text}")
# The runner reads its list as UTF-8 and takes either line end.
file(COPY_FILE "${SCENARIOS}" "${STAGE}/nfz_test.txt")
file(COPY_FILE "${SCENARIOS}" "${STAGE}/symulator/nfz_test.txt")
file(COPY_FILE "${ROBUSTNESS}" "${STAGE}/robustness.txt")
file(COPY_FILE "${ROBUSTNESS}" "${STAGE}/symulator/robustness.txt")

set(entries Kalmoro_Tester.exe Kalmoro_Scenarios.exe nfz_test.txt robustness.txt README.txt
    symulator/Kalmoro_Tester.exe symulator/Kalmoro_Scenarios.exe symulator/nfz_test.txt
    symulator/robustness.txt symulator/Kalmoro.dll)
list(SORT entries)
list(TRANSFORM entries PREPEND "${STAGE}/" OUTPUT_VARIABLE paths)
file(CHMOD ${paths} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d "@${EPOCH}" ${paths} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "make_zip.cmake: cannot set the files' times")
endif()

file(REMOVE "${ZIP}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 "${ZIP_PROGRAM}" -q -X -D "${ZIP}" ${entries}
    WORKING_DIRECTORY "${STAGE}"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "make_zip.cmake: could not write ${ZIP}")
endif()
get_filename_component(name "${ZIP}" NAME)
file(SHA256 "${ZIP}" sum)
file(WRITE "${SUMS}" "${sum}  ${name}\n")
