# The Debian package, made from an install of the build tree: `cpack --preset deb`
# after a build writes build/default/varnock_<version>_<arch>.deb (see
# docs/installing.md).
set(CPACK_PACKAGE_NAME varnock)
set(CPACK_PACKAGE_VENDOR "${VARNOCK_VENDOR}")
set(CPACK_PACKAGE_CONTACT "Varnock developers <varnock@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Varnock drives a Korvalt USB counter/timer board: one of its 8254-type
counters sets the cycle, the others give pulse-width modulated outputs or
square waves, each set with a slider. It reaches the board only through the
board's device library; the package carries a simulated board library in its
place, which can journal every call the program makes.")
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()

# Windows: an installer and a portable zip of the same folder. `cmake --build --preset
# windows --target package` (or `cpack --preset windows`) writes
# build/windows/Varnock-<version>-win64.exe and Varnock-<version>-win64.zip.
if(WIN32)
  set(CPACK_GENERATOR NSIS ZIP)
  set(CPACK_PACKAGE_FILE_NAME Varnock-${PROJECT_VERSION}-win64)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Varnock)
  # The installer is a script of our own (packaging/windows/NSIS.template.in), which
  # CPack fills in: it keeps a board maker's Bremmel.dll through installs, upgrades and
  # uninstalls, replaces an installed version of any earlier build (what it made
  # removed by name) only once the user commits and nothing of it is running, and
  # offers its folder again.
  set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(CPACK_VARNOCK_ICON ${PROJECT_SOURCE_DIR}/packaging/icons/org.varnock.Varnock.ico)
  set(CPACK_VARNOCK_COPYRIGHT "Copyright © ${VARNOCK_COPYRIGHT_YEARS} ${VARNOCK_VENDOR}")
  set(CPACK_NSIS_PACKAGE_NAME Varnock)
  set(CPACK_NSIS_DISPLAY_NAME Varnock)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links come from dpkg-shlibdeps, which finds the board
# library in the package itself through the program's RUNPATH (it warns that the name
# carries no version: the library is private, nothing else depends on it). Qt loads its
# platform plugin at run time, which no linker records, and without it the program
# cannot open a window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)

include(CPack)
