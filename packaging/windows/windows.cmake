# The Windows package: one folder that the user unpacks and runs from, which
# cpack -G ZIP packs as vexaro-VERSION-windows-x64.zip (packaging/cpack.cmake).
# Included from packaging/packaging.cmake after every other install rule.
#
#   vexaro.exe      the program (stripped by cpack)
#   vexaro.ico      its icon, for a shortcut the user makes
#   DOC_TRUOC.txt   the read-me in Vietnamese
#   app.png, app.ico  the window's icons, when there is a window
#   *.dll           the C++ runtime and Qt (below)
#   platforms/, imageformats/   Qt's plugins
#   licenses/Qt/    Qt's licences and where its source comes from

# The DLLs every Windows 10 and 11 has: the program and the DLLs beside it may
# import these without the package carrying them. Lower case.
set(VEXARO_WINDOWS_SYSTEM_DLLS
    kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll ws2_32.dll crypt32.dll
    bcrypt.dll mswsock.dll msvcrt.dll secur32.dll iphlpapi.dll wldap32.dll normaliz.dll
    shlwapi.dll gdi32.dll ntdll.dll rpcrt4.dll oleaut32.dll userenv.dll winhttp.dll
    # and these for Qt's DLLs and its Windows plugin; the api-ms-win-* names
    # are API sets, which Windows 8 and later resolve without a file
    authz.dll comdlg32.dll d3d9.dll d3d11.dll dwmapi.dll dwrite.dll dxgi.dll imm32.dll mpr.dll
    netapi32.dll shcore.dll uxtheme.dll version.dll winmm.dll wtsapi32.dll
    api-ms-win-core-synch-l1-2-0.dll api-ms-win-core-winrt-l1-1-0.dll
    api-ms-win-core-winrt-string-l1-1-0.dll)
# The DLLs the package carries beside vexaro.exe, as files of the build
# machine: MinGW's C++ runtime, which the program and Qt share
# (cmake/mingw-w64-x86_64.cmake says why it is not linked in).
set(VEXARO_WINDOWS_BUNDLED_DLLS)
if(MINGW)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
            message(FATAL_ERROR "The compiler does not know where ${dll} is")
        endif()
        get_filename_component(found ${found} REALPATH)
        list(APPEND VEXARO_WINDOWS_BUNDLED_DLLS ${found})
    endforeach()
endif()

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

# Qt as DLLs, beside the program and in the plugin folders Qt looks for
# there: a cross build has no windeployqt, and the imports check below proves
# the list complete. Fusion, the one style the window uses, is inside
# Qt6Widgets; .ico files need the ico image plugin.
if(TARGET vexaro_gui AND CMAKE_CROSSCOMPILING)
    install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
            DESTINATION .)
    install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
    install(FILES $<TARGET_FILE:Qt6::QICOPlugin> DESTINATION imageformats)
    # Qt's licences, and where its source comes from (LGPL).
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
    get_filename_component(qt_prefix ${qt_core_dll} DIRECTORY)
    get_filename_component(qt_prefix ${qt_prefix} DIRECTORY)
    if(NOT EXISTS ${qt_prefix}/licenses OR NOT EXISTS ${qt_prefix}/.source-version)
        message(FATAL_ERROR "Qt in ${qt_prefix} has no licences beside it (scripts/windows.sh qt)")
    endif()
    file(STRINGS ${qt_prefix}/.source-version qt_source_version LIMIT_COUNT 1)
    install(DIRECTORY ${qt_prefix}/licenses/ DESTINATION licenses/Qt)
    set(qt_source_note ${CMAKE_CURRENT_BINARY_DIR}/generated/Qt-NGUON.txt)
    file(WRITE ${qt_source_note}.new
         "Qt ${Qt6_VERSION} (Core, Gui, Widgets), LGPL-3.0: built without changes from "
         "Debian's qt6-base source package, version ${qt_source_version}\r\n"
         "(https://sources.debian.org/src/qt6-base/${qt_source_version}/). "
         "The DLLs may be replaced by any build of the same Qt version.\r\n")
    configure_file(${qt_source_note}.new ${qt_source_note} COPYONLY)
    install(FILES ${qt_source_note} DESTINATION licenses/Qt RENAME SOURCE.txt)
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

# The build's own programs (the Windows tests, vexaro.exe run by the benchmark)
# run from the build folder under Wine: the same DLLs beside them there.
if(CMAKE_CROSSCOMPILING)
    file(COPY ${VEXARO_WINDOWS_BUNDLED_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    if(TARGET vexaro_gui)
        foreach(qt_target Core Gui Widgets QWindowsIntegrationPlugin QICOPlugin)
            get_target_property(file Qt6::${qt_target} IMPORTED_LOCATION_RELEASE)
            set(into ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
            if(qt_target STREQUAL "QWindowsIntegrationPlugin")
                set(into ${into}/platforms)
            elseif(qt_target STREQUAL "QICOPlugin")
                set(into ${into}/imageformats)
            endif()
            file(COPY ${file} DESTINATION ${into})
        endforeach()
    endif()
endif()
