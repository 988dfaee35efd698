# The Debian package, made from an install of the build tree: `cpack --preset deb`
# after a build writes build/default/varnock_<version>_<arch>.deb (see README.md,
# "Installing").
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
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # The uninstall entry and the installer's own key in the registry: one name for every
  # version, so that a newer installer finds an older install and removes it first.
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Varnock)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_PACKAGE_NAME Varnock)
  set(CPACK_NSIS_DISPLAY_NAME Varnock)
  set(CPACK_NSIS_INSTALLED_ICON_NAME Varnock.exe)
  set(CPACK_NSIS_CONTACT "${CPACK_PACKAGE_CONTACT}")
  # The Start-menu entry starts the program in the install folder itself.
  set(CPACK_PACKAGE_EXECUTABLES Varnock Varnock)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  # There is no licence to agree to; CPack would show a licence of its own otherwise.
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
  set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
  # makensis writes a 32-bit installer unless told otherwise; a 64-bit one puts the
  # program in the 64-bit Program Files and its entries in the 64-bit registry, with no
  # redirection, and runs where no 32-bit subsystem is installed. The target is set in
  # the script: CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS cannot carry "-XTarget amd64-unicode",
  # as CPack splits the value at the space.
  # CPack's uninstaller removes the program's key under the vendor's key, but not the
  # vendor's key, which would stay behind empty; its success callback removes that too,
  # when nothing else is in it.
  # A newer installer runs the older uninstaller in place (_?=), where it cannot remove
  # itself, so its folder would stay behind with it; it leaves its folder's name for the
  # installer, which removes both once that uninstaller has ended.
  set(key "Software\\\\${CPACK_PACKAGE_VENDOR}\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
  set(CPACK_NSIS_DEFINES "Target amd64-unicode
Function un.onUninstSuccess
  IfFileExists '$INSTDIR\\\\Uninstall.exe' 0 +2
    WriteRegStr SHCTX '${key}' 'UninstallerLeftIn' '$INSTDIR'
  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'
FunctionEnd")
  set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "ReadRegStr $0 SHCTX '${key}' 'UninstallerLeftIn'
  StrCmp $0 '' no_uninstaller_left
    Delete '$0\\\\Uninstall.exe'
    StrCmp $0 $INSTDIR +2
      RMDir '$0'
    DeleteRegValue SHCTX '${key}' 'UninstallerLeftIn'
  no_uninstaller_left:")
  # Where Windows' list of programs says the program lives; the uninstaller removes the
  # whole uninstall entry, this value with it.
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
      "WriteRegStr SHCTX 'Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}' 'InstallLocation' '$INSTDIR'")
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
