# Runs at install time, when CMAKE_INSTALL_PREFIX is the prefix given to cmake --install.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(program "${CMAKE_INSTALL_PREFIX}/${KALMORO_INSTALL_DIR}/Kalmoro_Tester")

file(MAKE_DIRECTORY "${root}/bin")
message(STATUS "Installing: ${root}/bin/kalmoro-tester")
file(CREATE_LINK "../${KALMORO_INSTALL_DIR}/Kalmoro_Tester" "${root}/bin/kalmoro-tester" SYMBOLIC)

# Quoted, so a prefix with blanks in it still starts the program. StartupWMClass is the
# class the program gives its window: its title, from the program's file name.
file(MAKE_DIRECTORY "${root}/share/applications")
message(STATUS "Installing: ${root}/share/applications/kalmoro-tester.desktop")
file(WRITE "${root}/share/applications/kalmoro-tester.desktop"
"[Desktop Entry]
Type=Application
Name=Kalmoro_tester
Comment=Sprawdzanie uprawnień pacjenta w eWUŚ
Exec=\"${program}\"
Terminal=false
StartupWMClass=Kalmoro_tester
Categories=Office;
")
