# cmake --install puts the program and the library side by side, a launcher link in bin
# and a desktop entry that starts the installed program; a staged install (DESTDIR)
# points at the final prefix, not at the stage.
# Run as: cmake -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -P install_test.cmake

function(install_into prefix destdir)
    set(ENV{DESTDIR} "${destdir}")
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    unset(ENV{DESTDIR})
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install failed:\n${output}")
    endif()
endfunction()

# root: where the files are; prefix: where they will run from.
function(check_layout root prefix)
    set(dir "${root}/lib/kalmoro-tester")
    foreach(file Kalmoro_Tester libKalmoro.so)
        if(NOT EXISTS "${dir}/${file}")
            message(FATAL_ERROR "no ${file} in ${dir}")
        endif()
    endforeach()

    set(launcher "${root}/bin/kalmoro-tester")
    if(NOT IS_SYMLINK "${launcher}")
        message(FATAL_ERROR "no launcher link ${launcher}")
    endif()
    file(READ_SYMLINK "${launcher}" target)
    if(NOT target STREQUAL "../lib/kalmoro-tester/Kalmoro_Tester")
        message(FATAL_ERROR "the launcher points at ${target}")
    endif()

    set(entry "${root}/share/applications/kalmoro-tester.desktop")
    if(NOT EXISTS "${entry}")
        message(FATAL_ERROR "no desktop entry ${entry}")
    endif()
    file(STRINGS "${entry}" exec REGEX "^Exec=")
    if(NOT exec STREQUAL "Exec=\"${prefix}/lib/kalmoro-tester/Kalmoro_Tester\"")
        message(FATAL_ERROR "the desktop entry has ${exec}")
    endif()
    # The end-to-end test shows that the window's class is the same.
    file(STRINGS "${entry}" wm_class REGEX "^StartupWMClass=")
    if(NOT wm_class STREQUAL "StartupWMClass=Kalmoro_tester")
        message(FATAL_ERROR "the desktop entry has ${wm_class}")
    endif()

    # Started through the launcher, the program binds the library beside its real file.
    # The loader lists what it binds and stops; ldd would not follow the link as exec does.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_TRACE_LOADED_OBJECTS=1 "${launcher}"
                    OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
    file(REAL_PATH "${dir}/libKalmoro.so" library)
    string(FIND "${libraries}" "libKalmoro.so => ${library} " found)
    if(NOT result EQUAL 0 OR found EQUAL -1)
        message(FATAL_ERROR "libKalmoro.so is not bound beside the program:\n${libraries}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

set(prefix "${WORK_DIR}/home with blanks/.local")
install_into("${prefix}" "")
check_layout("${prefix}" "${prefix}")

set(stage "${WORK_DIR}/stage")
install_into("/opt/kalmoro" "${stage}")
check_layout("${stage}/opt/kalmoro" "/opt/kalmoro")

file(REMOVE_RECURSE "${WORK_DIR}")
