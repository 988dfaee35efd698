# The Debian package, made from an install of the build tree: `cpack --preset deb`
# after a build writes build/default/varnock_<version>_<arch>.deb (see README.md,
# "Installing").
set(CPACK_PACKAGE_NAME varnock)
set(CPACK_PACKAGE_VENDOR "Varnock developers")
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
