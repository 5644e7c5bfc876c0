# Shared part of the MinGW-w64 toolchain files. The including file sets
# ATS_MINGW_TRIPLE, CMAKE_SYSTEM_PROCESSOR and ATS_WINE before including it.
#
# The -posix compilers have std::thread and std::mutex, which GoogleTest
# needs; the plug-in itself uses neither, and its DLL links none of their
# thread runtime (see src/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${ATS_MINGW_TRIPLE}-gcc-posix ${ATS_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ATS_MINGW_TRIPLE}-g++-posix ${ATS_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ATS_MINGW_TRIPLE}-windres)
find_program(ATS_OBJDUMP NAMES ${ATS_MINGW_TRIPLE}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ATS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the Windows test programs under Wine. Keep a wineserver running
# for the whole test run (scripts/test-windows.sh does): otherwise every test
# pays for starting one.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ATS_WINE} CACHE FILEPATH "Runs Windows programs on this machine")
