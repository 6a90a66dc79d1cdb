# Cross-builds the 32-bit Windows tests with mingw-w64 (its POSIX thread
# model, for std::thread and std::mutex). Everything is linked statically so
# that Wine needs no mingw DLLs; ctest runs each test through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The architecture's name in the Vim peers' folders (vim-<version>-win32).
set(TESSEL_WINDOWS_ARCH win32)
set(TESSEL_WINE wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSEL_WINE})
