# The Windows tests for 32-bit Windows, run under Wine. TESSEL_WINDOWS_ARCH
# names the architecture as the Vim peers' folders do (vim-<version>-win32).
set(TESSEL_MINGW_CPU i686)
set(TESSEL_WINDOWS_ARCH win32)
set(TESSEL_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
