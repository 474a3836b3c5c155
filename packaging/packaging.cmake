# How the vexaro executable is dressed and installed on each platform:
# icons beside it, the Windows version resource, the macOS bundle, the Linux
# desktop entry, and the install layout that CPack (packaging/cpack.cmake)
# turns into packages. Included from src/CMakeLists.txt once the target exists.
#
# Installed layout (prefix /usr for the Debian package):
#   bin/vexaro                                  the program
#   share/vexaro/app.png, app.ico               its icons; the window looks in
#                                               ../share/vexaro from bin/
#   share/applications/vexaro.desktop           Linux only
#   share/icons/hicolor/256x256/apps/vexaro.png Linux only
#   share/icons/hicolor/scalable/apps/vexaro.svg Linux only
# On macOS the bundle Vexaro.app holds everything (icons in Contents/Resources).
# On Windows one flat folder (packaging/windows/windows.cmake).

set(VEXARO_ASSETS_DIR ${PROJECT_SOURCE_DIR}/assets)
set(VEXARO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(VEXARO_REQUIRE_DEPLOYMENT_SETTINGS)
    # The program checks the effective values at start; this only warns the
    # packager early that the build as configured will refuse to run.
    foreach(setting VEXARO_ZENTAVO_BASE VEXARO_TOOL_SERVER_BASE VEXARO_MANAGED_DOMAINS
                    VEXARO_CHATGPT_URL VEXARO_IDENTITY_PROVIDER_URL)
        if("${${setting}}" MATCHES "\\.invalid($|[,:/])|//invalid($|[:/])")
            message(WARNING "${setting} is still a placeholder (${${setting}}); "
                            "this build refuses to start unless the environment supplies it")
        endif()
    endforeach()
    if(VEXARO_UPDATE_PUBLIC_KEY STREQUAL "")
        message(WARNING "VEXARO_UPDATE_PUBLIC_KEY is empty; "
                        "this build refuses to start unless the environment supplies it")
    endif()
endif()

if(WIN32)
    # The icon, version block and manifest of vexaro.exe.
    set(VEXARO_RC_ICON ${VEXARO_ASSETS_DIR}/app.ico)
    set(VEXARO_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/generated/vexaro.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/src/app/vexaro.manifest.in ${VEXARO_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/src/app/vexaro.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/generated/vexaro.rc @ONLY)
    target_sources(vexaro PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/vexaro.rc)
endif()

if(APPLE)
    set(VEXARO_MACOS_BUNDLE_ID "invalid.vexaro.desktop" CACHE STRING
        "CFBundleIdentifier of Vexaro.app (reverse DNS of the maker's domain)")
    if(CMAKE_OSX_DEPLOYMENT_TARGET)
        set(VEXARO_MACOS_MINIMUM_VERSION ${CMAKE_OSX_DEPLOYMENT_TARGET})
    else()
        set(VEXARO_MACOS_MINIMUM_VERSION 12.0)
    endif()
    # app.icns is the Finder and Dock icon; app.png and app.ico go along as
    # the window's resources.
    set(bundle_resources ${VEXARO_ASSETS_DIR}/app.icns ${VEXARO_ASSETS_DIR}/app.png
                         ${VEXARO_ASSETS_DIR}/app.ico)
    target_sources(vexaro PRIVATE ${bundle_resources})
    set_source_files_properties(${bundle_resources} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    set_target_properties(vexaro PROPERTIES
        OUTPUT_NAME Vexaro
        MACOSX_BUNDLE TRUE
        MACOSX_BUNDLE_INFO_PLIST ${VEXARO_PACKAGING_DIR}/macos/Info.plist.in
        MACOSX_BUNDLE_BUNDLE_NAME Vexaro
        MACOSX_BUNDLE_GUI_IDENTIFIER ${VEXARO_MACOS_BUNDLE_ID}
        MACOSX_BUNDLE_ICON_FILE app.icns
        MACOSX_BUNDLE_INFO_STRING "Vexaro ${PROJECT_VERSION}"
        MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
        MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
        MACOSX_BUNDLE_COPYRIGHT "Vexaro developers")
else()
    # The window looks for its icon beside the executable, so a program run
    # from the build directory shows it too.
    add_custom_command(TARGET vexaro POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
                ${VEXARO_ASSETS_DIR}/app.png ${VEXARO_ASSETS_DIR}/app.ico $<TARGET_FILE_DIR:vexaro>
        VERBATIM)
    if(NOT WIN32)
        install(FILES ${VEXARO_ASSETS_DIR}/app.png ${VEXARO_ASSETS_DIR}/app.ico
                DESTINATION share/vexaro)
    endif()
endif()

if(WIN32)
    install(TARGETS vexaro RUNTIME DESTINATION .)
else()
    install(TARGETS vexaro RUNTIME DESTINATION bin BUNDLE DESTINATION .)
endif()

if(UNIX AND NOT APPLE)
    install(FILES ${VEXARO_PACKAGING_DIR}/linux/vexaro.desktop DESTINATION share/applications)
    install(FILES ${VEXARO_ASSETS_DIR}/app.png
            DESTINATION share/icons/hicolor/256x256/apps RENAME vexaro.png)
    install(FILES ${VEXARO_ASSETS_DIR}/vexaro.svg DESTINATION share/icons/hicolor/scalable/apps)
endif()

# Windows and macOS have no system Qt: the install step copies Qt's libraries
# and plugins beside the program (windeployqt) or into the bundle
# (macdeployqt, which also brings the Homebrew libraries along). The cross
# build has neither tool and lists Qt's files itself (windows/windows.cmake).
if((WIN32 OR APPLE) AND NOT CMAKE_CROSSCOMPILING AND TARGET vexaro_gui
   AND COMMAND qt_generate_deploy_app_script)
    if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
        qt_generate_deploy_app_script(TARGET vexaro OUTPUT_SCRIPT vexaro_deploy_script
                                      NO_UNSUPPORTED_PLATFORM_ERROR)
    else()
        qt_generate_deploy_app_script(TARGET vexaro FILENAME_VARIABLE vexaro_deploy_script
                                      NO_UNSUPPORTED_PLATFORM_ERROR)
    endif()
    install(SCRIPT ${vexaro_deploy_script})
endif()

# Last: its check of the DLLs sees everything installed before it.
if(WIN32)
    include(${VEXARO_PACKAGING_DIR}/windows/windows.cmake)
endif()
