# Runs at the end of the install (packaging/windows/windows.cmake): every
# program and DLL installed so far may import only DLLs that come with Windows
# (VEXARO_WINDOWS_SYSTEM_DLLS) or that sit beside vexaro.exe, where Windows
# looks first. Anything else would be a missing DLL on the user's machine.
# Set by the caller: VEXARO_OBJDUMP, VEXARO_WINDOWS_SYSTEM_DLLS.

set(binaries)
set(program_dir)
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(file MATCHES "\\.([eE][xX][eE]|[dD][lL][lL])$")
        list(APPEND binaries ${file})
    endif()
    if(file MATCHES "/vexaro\\.exe$")
        get_filename_component(program_dir ${file} DIRECTORY)
    endif()
endforeach()
if(NOT program_dir)
    message(FATAL_ERROR "check_imports: vexaro.exe was not installed")
endif()

set(allowed ${VEXARO_WINDOWS_SYSTEM_DLLS})
file(GLOB beside RELATIVE ${program_dir} ${program_dir}/*.dll ${program_dir}/*.DLL)
foreach(dll IN LISTS beside)
    string(TOLOWER ${dll} dll)
    list(APPEND allowed ${dll})
endforeach()

set(bad 0)
foreach(binary IN LISTS binaries)
    execute_process(COMMAND ${VEXARO_OBJDUMP} -p ${binary}
                    OUTPUT_VARIABLE headers RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "check_imports: ${VEXARO_OBJDUMP} -p ${binary} failed: ${errors}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
    get_filename_component(name ${binary} NAME)
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
        string(TOLOWER "${dll}" dll)
        # list(FIND), not IN_LIST: an install script runs under CMake's old policies.
        list(FIND allowed "${dll}" known)
        if(known EQUAL -1)
            message(SEND_ERROR "${name} imports ${dll}, which Windows does not ship and the package "
                               "does not carry (packaging/windows/windows.cmake)")
            set(bad 1)
        endif()
    endforeach()
endforeach()
if(bad)
    message(FATAL_ERROR "check_imports: the package would not run on a Windows with nothing installed")
endif()
list(LENGTH binaries count)
message(STATUS "check_imports: every DLL imported by the ${count} installed .exe and .dll files "
               "comes with Windows or with the package")
