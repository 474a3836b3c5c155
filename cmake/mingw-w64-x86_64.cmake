# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread
# model, so std::thread and std::mutex exist), used by the windows-mingw
# preset. scripts/windows.sh passes the prefix of the libraries it built as
# VEXARO_WIN_DEPS_PREFIX and Qt's as VEXARO_WIN_QT_PREFIX; nothing of the
# build machine's own libraries may leak into the program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXARO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXARO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXARO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXARO_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VEXARO_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VEXARO_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VEXARO_MINGW_TRIPLET})
if(DEFINED ENV{VEXARO_WIN_DEPS_PREFIX})
    set(VEXARO_WIN_DEPS_PREFIX $ENV{VEXARO_WIN_DEPS_PREFIX})
endif()
if(VEXARO_WIN_DEPS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${VEXARO_WIN_DEPS_PREFIX})
    list(APPEND CMAKE_PREFIX_PATH ${VEXARO_WIN_DEPS_PREFIX})
    # pkg-config must see only the Windows libraries.
    set(ENV{PKG_CONFIG_LIBDIR} ${VEXARO_WIN_DEPS_PREFIX}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
    # Boost is header-only here: the prefix links to Debian's headers.
    set(Boost_INCLUDE_DIR ${VEXARO_WIN_DEPS_PREFIX}/include CACHE PATH "")
endif()
# Qt for Windows (the window), built by scripts/windows.sh as a prefix of its
# own; its moc, rcc and uic are the build machine's of the same version.
if(DEFINED ENV{VEXARO_WIN_QT_PREFIX})
    set(VEXARO_WIN_QT_PREFIX $ENV{VEXARO_WIN_QT_PREFIX})
endif()
if(VEXARO_WIN_QT_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${VEXARO_WIN_QT_PREFIX})
    list(APPEND CMAKE_PREFIX_PATH ${VEXARO_WIN_QT_PREFIX})
    set(QT_HOST_PATH /usr CACHE PATH "")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime is linked as DLLs (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1) that the package carries: Qt's DLLs and the program must
# share one runtime (one heap for what crosses between them, one exception
# machinery), and Qt stays a set of DLLs a user can replace, as its licence
# asks, without relinkable objects of the program.


# The static OpenSSL and libcurl need ws2_32, crypt32 and bcrypt after them;
# the rest is CMake's own list for MinGW, which this setting replaces and Qt
# counts on (gdi32 above all).
set(VEXARO_MINGW_SYSTEM_LIBRARIES
    "-lws2_32 -lcrypt32 -lbcrypt -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32")
set(CMAKE_C_STANDARD_LIBRARIES "${VEXARO_MINGW_SYSTEM_LIBRARIES}" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "${VEXARO_MINGW_SYSTEM_LIBRARIES}" CACHE STRING "")
# libcurl is linked statically; Boost 1.74's Asio uses std::exchange without
# including <utility>, which GCC 12's headers no longer bring in by accident.
# GCC 12 at -O3 reports std::string concatenations as overlapping copies
# (GCC bug 105329, a false positive), once per translation unit.
set(CMAKE_CXX_FLAGS_INIT "-DCURL_STATICLIB -include utility -Wno-restrict")
set(CMAKE_C_FLAGS_INIT "-DCURL_STATICLIB")
