# Cross-compiles for 32-bit Windows with Debian's mingw-w64.
#
# The posix thread flavour of the compiler is the one whose C++ library has std::mutex and std::thread;
# its thread library is linked statically like the C and C++ run times, so the binaries need only system
# DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(NOLKRILM_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${NOLKRILM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NOLKRILM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NOLKRILM_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${NOLKRILM_MINGW_TRIPLET}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${NOLKRILM_MINGW_TRIPLET}-ranlib CACHE FILEPATH "Archive indexer")

# NOLKRILM_WINDOWS_DEPS: the prefix of the cross-built libraries (the Xerces-C cache of the build).
set(CMAKE_FIND_ROOT_PATH /usr/${NOLKRILM_MINGW_TRIPLET} ${NOLKRILM_WINDOWS_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NOLKRILM_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(NOLKRILM_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${NOLKRILM_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${NOLKRILM_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${NOLKRILM_STATIC_RUNTIME}")

# Programs built here run under Wine, for try_run and for the tests.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
