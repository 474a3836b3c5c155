# The program's version is project(VERSION) alone; the program itself reads it
# from the generated build configuration. This script (a CTest test) fails
# when a document or manifest still names another release:
#   cmake -DVERSION=x.y.z -DROOT=<source dir> -P packaging/check_version.cmake
set(files README.md docs/BUILDING.md packaging/cpack.cmake packaging/windows/vcpkg.json)
set(stale "")
foreach(f ${files})
    if(NOT EXISTS "${ROOT}/${f}")
        continue()
    endif()
    file(READ "${ROOT}/${f}" text)
    # Package and archive names, "version x.y.z" in prose, and JSON manifests.
    string(REGEX MATCHALL
           "(vexaro_|[Vv]exaro-|[Vv]ersion |\"version\": \")[0-9]+\\.[0-9]+\\.[0-9]+" found "${text}")
    foreach(ref ${found})
        string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+$" number "${ref}")
        if(NOT number STREQUAL VERSION)
            list(APPEND stale "${f}: ${ref}")
        endif()
    endforeach()
endforeach()
if(stale)
    list(JOIN stale "\n  " lines)
    message(FATAL_ERROR "version ${VERSION} (project(VERSION)) but:\n  ${lines}")
endif()
message(STATUS "every version reference names ${VERSION}")
