# Package settings. In a configured build directory:
#   cpack -G DEB                 Debian package vexaro_2.4.0_<arch>.deb (Linux)
#   cpack -G ZIP                 Windows archive vexaro-2.4.0-windows-x64.zip
#   cpack -G NSIS                Windows installer vexaro-2.4.0-windows-x64-setup.exe
#   cpack -G DragNDrop           macOS disk image holding Vexaro.app
# What goes in is whatever `cmake --install` puts (packaging/packaging.cmake).

set(VEXARO_PACKAGE_MAINTAINER "Vexaro maintainers <packages@vexaro.invalid>" CACHE STRING
    "Maintainer named in the packages (name <e-mail>)")

set(CPACK_PACKAGE_NAME vexaro)
set(CPACK_PACKAGE_VENDOR "Vexaro")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXARO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Vexaro)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Switches the Codex agent between its ChatGPT sign-in and API relays")
set(CPACK_PACKAGE_DESCRIPTION
    "Vexaro manages the configuration of the Codex coding agent: it switches the agent\n\
between its own ChatGPT sign-in and the API relays of the Zentavo catalogue, signs in\n\
to the Zentavo account service to fetch an API key, keeps several ChatGPT sign-ins and\n\
swaps between them, probes relays and restarts the agent's app after every change.\n\
It offers a desktop window, a local web dashboard and a console menu.")
# Debug information stays in the build directory, not in the packages.
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # Unpacks into a folder of the same name, the program at its top.
    set(CPACK_PACKAGE_FILE_NAME vexaro-${PROJECT_VERSION}-windows-x64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    # cpack -G NSIS makes the installer from the same install rules:
    # vexaro-VERSION-windows-x64-setup.exe, set up by packaging/windows/installer.cmake
    # with the trimmed template beside it.
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows/installer.cmake)
    set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows ${CMAKE_MODULE_PATH})
    set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/app.ico)
    set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/app.ico)
    # Authenticode, when VEXARO_SIGN_PKCS12 names a certificate: vexaro.exe
    # once cpack has stripped it (a strip would break the signature), the
    # uninstaller as makensis writes it, and the installer once it is made.
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows/sign.cmake)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows/sign.cmake)
    # The uninstaller is written inside makensis's run; makensis signs it
    # through this (packaging/windows/installer.cmake).
    set(CPACK_VEXARO_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows/sign.cmake)
    set(CPACK_VEXARO_CMAKE_COMMAND ${CMAKE_COMMAND})
elseif(APPLE)
    set(CPACK_GENERATOR DragNDrop)
    set(CPACK_DMG_VOLUME_NAME Vexaro)
else()
    set(CPACK_GENERATOR DEB)
endif()

# Debian: library dependencies come from dpkg-shlibdeps (package dpkg-dev);
# the programs the core runs and the CA store that HTTPS needs are named here.
set(CPACK_DEBIAN_PACKAGE_NAME vexaro)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VEXARO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, procps")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
