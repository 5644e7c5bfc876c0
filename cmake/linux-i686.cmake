# Builds for 32-bit x86 Linux with the host's g++ -m32 (Debian package
# g++-multilib): the stand-in of the 32-bit Windows DLL for counting
# instructions, with the same arithmetic (SSE2, no fused multiply-add; the
# top-level CMakeLists.txt adds the flags for every 32-bit x86 build). Not the
# DLL itself: the calling convention of the entry points and the
# position-independent code differ.
#   cmake -S . -B build/bench-x86 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
# The 64-bit packages' CMake files must not be taken for 32-bit ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_DISABLE_FIND_PACKAGE_benchmark TRUE)
set(CMAKE_DISABLE_FIND_PACKAGE_GTest TRUE)
