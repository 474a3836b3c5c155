# The installer's settings, read by cpack each time it makes a Windows package
# (CPACK_PROJECT_CONFIG_FILE, packaging/cpack.cmake): the zip keeps the
# settings of cpack.cmake, the installer (cpack -G NSIS) gets these.
# Only cpack reads this file, so an NSIS path needs one level of escaping.
#
#   vexaro-VERSION-windows-x64-setup.exe   per user, no administrator:
#     %LOCALAPPDATA%\Programs\Vexaro         whatever the install rules put
#     Start menu: Vexaro\Vexaro.lnk          vexaro.exe, with its own icon
#     HKCU\...\Uninstall\Vexaro              the entry of Apps & features
# The template (NSIS.template.in beside this file) says why it is CPack's
# own, trimmed.

if(NOT CPACK_GENERATOR STREQUAL "NSIS")
    return()
endif()

set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
# The files go straight into the chosen folder (cpack warns and drops it otherwise).
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The program updates itself by replacing its own vexaro.exe, so it lives
# where its user can write: not under Program Files.
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\Programs")
set(CPACK_NSIS_PACKAGE_NAME "Vexaro")
set(CPACK_NSIS_DISPLAY_NAME "Vexaro")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# There is no licence text to agree to.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)

# The Start-menu shortcut; Explorer shows the icon built into vexaro.exe,
# which is vexaro.ico. The program sits at the top of the folder.
set(CPACK_PACKAGE_EXECUTABLES vexaro Vexaro)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME vexaro.exe)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN vexaro.exe)

# An upgrade first runs the old version's uninstaller, so a file the new
# version no longer carries does not stay behind.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)

# What the self-update leaves beside the program (src/update/update_scripts.cpp):
# the previous vexaro.exe, its log, and the download and script of an update
# that was cut short. The uninstaller removes them with the program.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  Delete \"$INSTDIR\\vexaro_backup_v*.exe\"
  Delete \"$INSTDIR\\codex_update.log\"
  Delete \"$INSTDIR\\.vexaro_new_*.exe\"
  Delete \"$INSTDIR\\.apply_update_*.bat\"")

# The uninstaller that the installer carries and writes on the user's disk
# is made by makensis as it compiles, and signed there (!uninstfinalize,
# NSIS 3.08), with the certificate that signs the rest; %1 is its path. A
# failed signing fails the installer.
set(CPACK_VEXARO_UNINSTALL_FINALIZE "")
if(NOT "$ENV{VEXARO_SIGN_PKCS12}" STREQUAL "")
    set(CPACK_VEXARO_UNINSTALL_FINALIZE
        "!uninstfinalize '\"${CPACK_VEXARO_CMAKE_COMMAND}\" \"-DVEXARO_SIGN_FILE=%1\" -P \"${CPACK_VEXARO_SIGN_SCRIPT}\"' = 0")
endif()
