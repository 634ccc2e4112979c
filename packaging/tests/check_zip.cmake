# Checks a Windows zip: exactly the program, the scenario runner and its default list, its
# README (of VERSION, telling how to check the download, which width of Kalmoro.dll this
# BITS build needs and what the other does, and the scenario file's format), and
# symulator\ with the stand-in and identical copies of the rest, all as the build staged
# them; and SUMS, its SHA-256 as sha256sum writes it.
#   cmake -DZIP=... -DSTAGE=... -DSUMS=SHA256SUMS -DVERSION=... -DBITS=32|64 -DSCENARIOS=...
#         -DROBUSTNESS=... -P check_zip.cmake
string(RANDOM LENGTH 8 tag)
get_filename_component(name "${ZIP}" NAME_WE)
set(out "${CMAKE_CURRENT_BINARY_DIR}/check_zip_${name}_${tag}")
file(MAKE_DIRECTORY "${out}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}" WORKING_DIRECTORY "${out}"
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${out}" "${out}/*")
list(SORT found)
set(expected README.txt Kalmoro_Tester.exe Kalmoro_Scenarios.exe nfz_test.txt robustness.txt
    symulator/Kalmoro.dll symulator/Kalmoro_Tester.exe symulator/Kalmoro_Scenarios.exe
    symulator/nfz_test.txt symulator/robustness.txt)
list(SORT expected)
set(errors "")
if(NOT found STREQUAL expected)
    string(APPEND errors "  holds \"${found}\", not \"${expected}\"\n")
endif()
foreach(pair "Kalmoro_Tester.exe=${STAGE}/Kalmoro_Tester.exe"
             "symulator/Kalmoro_Tester.exe=${STAGE}/Kalmoro_Tester.exe"
             "symulator/Kalmoro.dll=${STAGE}/symulator/Kalmoro.dll"
             "Kalmoro_Scenarios.exe=${STAGE}/Kalmoro_Scenarios.exe"
             "symulator/Kalmoro_Scenarios.exe=${STAGE}/Kalmoro_Scenarios.exe"
             "nfz_test.txt=${SCENARIOS}"
             "symulator/nfz_test.txt=${SCENARIOS}"
             "robustness.txt=${ROBUSTNESS}"
             "symulator/robustness.txt=${ROBUSTNESS}")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 inside)
    list(GET pair 1 built)
    file(SHA256 "${out}/${inside}" a)
    file(SHA256 "${built}" b)
    if(NOT a STREQUAL b)
        string(APPEND errors "  ${inside} is not ${built}\n")
    endif()
endforeach()
file(READ "${out}/README.txt" readme)
get_filename_component(zip_name "${ZIP}" NAME)
if(BITS EQUAL 64)
    set(other 32)
    set(other_zip Kalmoro_Tester-${VERSION}-win32.zip)
else()
    set(other 64)
    set(other_zip Kalmoro_Tester-${VERSION}-win64.zip)
endif()
string(REPLACE "\r\n" "\n" readme "${readme}")
foreach(text "Kalmoro_Tester ${VERSION}\n" "Kalmoro.dll" "symulator" "Potwierdzenie_eWUS.xml" "zapisywalny"
             "writable" "qwerty!@#" "SHA256SUMS" "certutil -hashfile ${zip_name} SHA256"
             "Get-FileHash .\\${zip_name} -Algorithm SHA256" "sha256sum -c --ignore-missing SHA256SUMS"
             "Ten zip jest ${BITS}-bitowy i potrzebuje ${BITS}-bitowej Kalmoro.dll"
             "This zip is the ${BITS}-bit build and needs a ${BITS}-bit Kalmoro.dll"
             "32-bitowej\n  Kalmoro.dll producenta służy zip win32, do 64-bitowej zip win64"
             "32-bit\n  Kalmoro.dll needs the win32 zip, a 64-bit one the win64 zip" "${other_zip}"
             "Z ${other}-bitową Kalmoro.dll" "With a ${other}-bit Kalmoro.dll" "0xc000007b"
             "\nPlik scenariuszy: " "\nThe scenario file: " "  account NAZWA " "  account NAME "
             "password-env" "login-result" "check PESEL | status | names | notes | confirmation"
             "login [KLUCZ=WARTOŚĆ ...] [| komunikat]" "login [KEY=VALUE ...] [| message]"
             "  logout  " "wait SEKUNDY" "wait SECONDS")
    string(FIND "${readme}" "${text}" at)
    if(at EQUAL -1)
        string(APPEND errors "  README.txt does not mention ${text}\n")
    endif()
endforeach()
file(REMOVE_RECURSE "${out}")
file(SHA256 "${ZIP}" sum)
file(READ "${SUMS}" sums)
if(NOT sums STREQUAL "${sum}  ${zip_name}\n")
    string(APPEND errors "  ${SUMS} holds \"${sums}\", not \"${sum}  ${zip_name}\"\n")
endif()
if(errors)
    message(FATAL_ERROR "${ZIP}:\n${errors}")
endif()
message(STATUS "${ZIP}: ${found}")
