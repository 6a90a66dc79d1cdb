# The Windows tests for 64-bit Windows, run under 64-bit Wine.
# TESSEL_WINDOWS_ARCH names the architecture as the Vim peers' folders do
# (vim-<version>-win64).
set(TESSEL_MINGW_CPU x86_64)
set(TESSEL_WINDOWS_ARCH win64)
set(TESSEL_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
