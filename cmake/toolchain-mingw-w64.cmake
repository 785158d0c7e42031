# Cross build for 64-bit Windows with Debian's mingw-w64 (g++ with POSIX threads, for std::thread).
# scripts/windows and scripts/test --windows pass this file as CMAKE_TOOLCHAIN_FILE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VQ_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VQ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VQ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VQ_MINGW_TRIPLET}-windres)

# Only the cross compiler's own tree: the build host's /usr/include would shadow mingw's headers.
set(CMAKE_FIND_ROOT_PATH /usr/${VQ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each program needs only the system's DLLs: the C++ runtime, libgcc and winpthread go in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
