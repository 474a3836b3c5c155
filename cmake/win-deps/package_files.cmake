# The package files that let the cross build find the libraries of the
# Windows prefix which install none of their own: toml++, nlohmann::json and
# spdlog (Debian's headers, linked into the prefix) and utf8proc (one C file
# built by scripts/windows.sh). Run by scripts/windows.sh on every run:
#
#   cmake -DPREFIX=<the prefix> -DTOMLPP_VERSION=… -DJSON_VERSION=… \
#         -DUTF8PROC_VERSION=… -P cmake/win-deps/package_files.cmake
#
# configure_file writes a file only when its text changes: an unchanged one
# keeps its time, so CMake sees no reason to configure build/win64 again,
# and a changed template reaches a cache built before it.
foreach(var PREFIX TOMLPP_VERSION JSON_VERSION UTF8PROC_VERSION)
    if("${${var}}" STREQUAL "")
        message(FATAL_ERROR "package_files.cmake: -D${var}=… is missing")
    endif()
endforeach()

set(here ${CMAKE_CURRENT_LIST_DIR})
configure_file(${here}/tomlplusplus.pc.in ${PREFIX}/lib/pkgconfig/tomlplusplus.pc @ONLY)
configure_file(${here}/libutf8proc.pc.in ${PREFIX}/lib/pkgconfig/libutf8proc.pc @ONLY)
configure_file(${here}/nlohmann_jsonConfig.cmake
               ${PREFIX}/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake COPYONLY)
configure_file(${here}/nlohmann_jsonConfigVersion.cmake.in
               ${PREFIX}/lib/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake @ONLY)
# spdlog and fmt header-only: Debian's spdlog is set to an external fmt.
# Wide file names, so the log in a %TEMP% with Vietnamese letters opens.
configure_file(${here}/spdlogConfig.cmake ${PREFIX}/lib/cmake/spdlog/spdlogConfig.cmake COPYONLY)
