# Cross-build of the 32-bit Windows DLL with Debian's MinGW-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# Executables (tests, host check) run under Wine through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
# i686 makes the build's 32-bit x86 branch use SSE2 for double arithmetic.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ECGDSP_MINGW_TRIPLET i686-w64-mingw32)
# The POSIX-threads flavour of the compiler: its libstdc++-6.dll goes with
# libwinpthread-1.dll, the usual MinGW-w64 run time.
include(${CMAKE_CURRENT_LIST_DIR}/dependencies.cmake)
find_program(CMAKE_CXX_COMPILER NAMES ${ECGDSP_MINGW_TRIPLET}-g++-posix ${ECGDSP_MINGW_TRIPLET}-g++)
ecgdsp_require(CMAKE_CXX_COMPILER "MinGW-w64 C++ compiler ${ECGDSP_MINGW_TRIPLET}-g++"
               g++-mingw-w64-i686 windows)
find_program(CMAKE_C_COMPILER NAMES ${ECGDSP_MINGW_TRIPLET}-gcc-posix ${ECGDSP_MINGW_TRIPLET}-gcc)
ecgdsp_require(CMAKE_C_COMPILER "MinGW-w64 C compiler ${ECGDSP_MINGW_TRIPLET}-gcc"
               g++-mingw-w64-i686 windows)
find_program(CMAKE_RC_COMPILER NAMES ${ECGDSP_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ECGDSP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC and C++ run times are linked as DLLs into every module (DLLs get
# the shared libgcc anyway), so that an exception thrown in ecgdsp.dll or in
# libstdc++-6.dll unwinds through an executable and is caught there by type;
# with a static run time per module it cannot cross.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-shared-libgcc")

# Wine runs the build's executables, quietly and without the Mono and Gecko
# installers, through wine-run.sh (which runs a program again only for
# Wine's own crash at exit after the program passed); the run-time DLLs are
# copied beside each executable (cmake/platform.cmake finds them). Set a
# WINEPREFIX under the build directory (README, Windows DLL). Without Wine
# the tests cannot run (their discovery runs them): set
# -DECGDSP_BUILD_TESTS=OFF to build the DLL alone.
find_program(ECGDSP_WINE NAMES wine)
if(ECGDSP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${ECGDSP_WINE})
endif()
