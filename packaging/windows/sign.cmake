# Authenticode signatures with osslsigncode, for packages made with a real
# code-signing certificate. Nothing is signed unless VEXARO_SIGN_PKCS12 names
# the certificate with its key (.p12 or .pfx). Its password comes from
# VEXARO_SIGN_PASSWORD, or from the file VEXARO_SIGN_PASSWORD_FILE names;
# VEXARO_SIGN_TIMESTAMP_URL, a timestamp service (RFC 3161), keeps the
# signature valid after the certificate expires.
#
# cpack runs this file for each Windows package (packaging/cpack.cmake):
#   before packing (CPACK_PRE_BUILD_SCRIPTS)   the staged vexaro.exe, which cpack
#                                              has stripped: a strip would break
#                                              the signature
#   after packing (CPACK_POST_BUILD_SCRIPTS)   the installer; a zip has none
# and `cmake -DVEXARO_SIGN_FILE=FILE -P sign.cmake` signs one file.
#
# The password never reaches a command line, where any user's `ps` would show
# it: osslsigncode reads it from a file (-readpass), a private copy when it
# came in the environment.

set(vexaro_pkcs12 "$ENV{VEXARO_SIGN_PKCS12}")
if(vexaro_pkcs12 STREQUAL "")
    return()
endif()
if(NOT EXISTS "${vexaro_pkcs12}")
    message(FATAL_ERROR "VEXARO_SIGN_PKCS12: no file ${vexaro_pkcs12}")
endif()
find_program(osslsigncode osslsigncode)
if(NOT osslsigncode)
    message(FATAL_ERROR "VEXARO_SIGN_PKCS12 is set but osslsigncode is missing")
endif()

# Signs FILE in place. SCRATCH is a folder of the caller's own for the
# password's copy.
function(vexaro_sign file scratch)
    set(args sign -pkcs12 "${vexaro_pkcs12}" -h sha256 -n Vexaro)
    set(private "")
    if(NOT "$ENV{VEXARO_SIGN_PASSWORD_FILE}" STREQUAL "")
        if(NOT EXISTS "$ENV{VEXARO_SIGN_PASSWORD_FILE}")
            message(FATAL_ERROR "VEXARO_SIGN_PASSWORD_FILE: no file $ENV{VEXARO_SIGN_PASSWORD_FILE}")
        endif()
        list(APPEND args -readpass "$ENV{VEXARO_SIGN_PASSWORD_FILE}")
    elseif(DEFINED ENV{VEXARO_SIGN_PASSWORD})
        # Readable by the owner alone before the password is in it.
        string(RANDOM LENGTH 16 name)
        set(private "${scratch}/.sign-${name}")
        file(MAKE_DIRECTORY "${private}")
        file(CHMOD "${private}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        file(WRITE "${private}/password" "$ENV{VEXARO_SIGN_PASSWORD}")
        list(APPEND args -readpass "${private}/password")
    endif()
    if(NOT "$ENV{VEXARO_SIGN_TIMESTAMP_URL}" STREQUAL "")
        list(APPEND args -ts "$ENV{VEXARO_SIGN_TIMESTAMP_URL}")
    endif()
    file(REMOVE "${file}.signed")
    execute_process(COMMAND "${osslsigncode}" ${args} -in "${file}" -out "${file}.signed"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(private)
        file(REMOVE_RECURSE "${private}")
    endif()
    if(NOT result EQUAL 0)
        file(REMOVE "${file}.signed")
        message(FATAL_ERROR "osslsigncode could not sign ${file}:\n${output}")
    endif()
    file(RENAME "${file}.signed" "${file}")
    message(STATUS "signed ${file}")
endfunction()

if(DEFINED VEXARO_SIGN_FILE)
    get_filename_component(scratch "${VEXARO_SIGN_FILE}" DIRECTORY)
    vexaro_sign("${VEXARO_SIGN_FILE}" "${scratch}")
elseif(CPACK_PACKAGE_FILES)
    foreach(package IN LISTS CPACK_PACKAGE_FILES)
        if(package MATCHES "\\.exe$")
            vexaro_sign("${package}" "${CPACK_TOPLEVEL_DIRECTORY}")
        endif()
    endforeach()
else()
    # Each package stages and strips its own copy of vexaro.exe. With
    # SOURCE_DATE_EPOCH set (scripts/windows.sh sets it) strip writes that
    # time into the PE header, not the clock's, so the copies are the same
    # bytes: the first signed copy then goes into every package, and the zip
    # and the installer carry one and the same signed program. Otherwise
    # each is signed on its own. The key holds the certificate, so another
    # certificate signs afresh.
    set(program "${CPACK_TEMPORARY_DIRECTORY}/vexaro.exe")
    if(NOT EXISTS "${program}")
        message(FATAL_ERROR "no vexaro.exe in ${CPACK_TEMPORARY_DIRECTORY} to sign")
    endif()
    file(SHA256 "${program}" program_hash)
    file(SHA256 "${vexaro_pkcs12}" certificate_hash)
    string(SHA256 key "${program_hash} ${certificate_hash} $ENV{VEXARO_SIGN_TIMESTAMP_URL}")
    set(signed "${CPACK_TOPLEVEL_DIRECTORY}/../signed/${key}.exe")
    if(EXISTS "${signed}")
        file(COPY_FILE "${signed}" "${program}")
        message(STATUS "signed ${program} (the copy signed for the other package)")
    else()
        vexaro_sign("${program}" "${CPACK_TOPLEVEL_DIRECTORY}")
        get_filename_component(signed_dir "${signed}" DIRECTORY)
        file(MAKE_DIRECTORY "${signed_dir}")
        file(COPY_FILE "${program}" "${signed}")
    endif()
endif()
