# The Windows package: one folder that the user unpacks and runs from, which
# cpack -G ZIP packs as vexaro-VERSION-windows-x64.zip (packaging/cpack.cmake).
# Included from packaging/packaging.cmake after every other install rule.
#
#   vexaro.exe      the program (stripped by cpack)
#   vexaro.ico      its icon, for a shortcut the user makes
#   DOC_TRUOC.txt   the read-me in Vietnamese
#   app.png, app.ico  the window's icons, when there is a window
#   *.dll           VEXARO_WINDOWS_BUNDLED_DLLS below, and what Qt's
#                   deployment puts beside the program

# The DLLs every Windows 10 and 11 has: the program and the DLLs beside it may
# import these without the package carrying them. Lower case.
set(VEXARO_WINDOWS_SYSTEM_DLLS
    kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll ws2_32.dll crypt32.dll
    bcrypt.dll mswsock.dll msvcrt.dll secur32.dll iphlpapi.dll wldap32.dll normaliz.dll
    shlwapi.dll gdi32.dll ntdll.dll rpcrt4.dll oleaut32.dll userenv.dll winhttp.dll)
# The DLLs the package carries beside vexaro.exe, as files of the build
# machine. None yet: the MinGW build links everything statically.
set(VEXARO_WINDOWS_BUNDLED_DLLS)

# The folder is the package's top, so the program finds its DLLs beside it
# (CMAKE_INSTALL_BINDIR is "." on Windows: CMakeLists.txt).
install(FILES ${VEXARO_ASSETS_DIR}/app.ico DESTINATION . RENAME vexaro.ico)
if(TARGET vexaro_gui)
    # The window looks for its icons beside the executable.
    install(FILES ${VEXARO_ASSETS_DIR}/app.png ${VEXARO_ASSETS_DIR}/app.ico DESTINATION .)
endif()
if(VEXARO_WINDOWS_BUNDLED_DLLS)
    install(FILES ${VEXARO_WINDOWS_BUNDLED_DLLS} DESTINATION .)
endif()

# Notepad of every Windows 10 reads UTF-8 with a byte-order mark, and CR LF
# ends its lines. Made when configuring; an edit of the text configures again.
set(readme_source ${VEXARO_PACKAGING_DIR}/windows/DOC_TRUOC.txt)
set(readme ${CMAKE_CURRENT_BINARY_DIR}/generated/DOC_TRUOC.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme_source})
file(READ ${readme_source} readme_text)
string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
string(ASCII 239 187 191 utf8_bom)
file(WRITE ${readme}.new "${utf8_bom}${readme_text}")
configure_file(${readme}.new ${readme} COPYONLY)
install(FILES ${readme} DESTINATION .)

# The package must run on a Windows with nothing installed: the install fails
# when the program, or a DLL beside it, imports a DLL that is neither one of
# Windows' own nor in the folder. Needs the toolchain's objdump; the
# windows-mingw preset turns it on.
option(VEXARO_WINDOWS_CHECK_IMPORTS
       "Fail the install when vexaro.exe or a DLL beside it imports a DLL that Windows does not ship and the package does not carry"
       OFF)
if(VEXARO_WINDOWS_CHECK_IMPORTS)
    if(NOT CMAKE_OBJDUMP)
        message(FATAL_ERROR "VEXARO_WINDOWS_CHECK_IMPORTS needs objdump (CMAKE_OBJDUMP)")
    endif()
    install(CODE "
        set(VEXARO_OBJDUMP \"${CMAKE_OBJDUMP}\")
        set(VEXARO_WINDOWS_SYSTEM_DLLS \"${VEXARO_WINDOWS_SYSTEM_DLLS}\")
        include(\"${VEXARO_PACKAGING_DIR}/windows/check_imports.cmake\")")
endif()
