# Cross toolchain for the Windows build that the tests run under Wine: Debian's
# MinGW-w64 (posix threads) for x86_64 Windows, against the Qt and QCoro built for
# it (scripts/windows-toolchain unpacks them and passes their folder as
# LUMIVA_WINDOWS_QT). Qt's own toolchain file chain-loads this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR /usr/bin/x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# try_compile projects read this file again and see only what is passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMIVA_WINDOWS_QT)
if(NOT LUMIVA_WINDOWS_QT)
    message(FATAL_ERROR "LUMIVA_WINDOWS_QT must name the Qt built for MinGW (scripts/windows-toolchain)")
endif()

# Libraries, headers and packages come only from the MinGW sysroot and the cross Qt;
# programs (moc, rcc, rsvg-convert) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${LUMIVA_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
