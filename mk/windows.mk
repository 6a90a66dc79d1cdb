# The real target, cross-built on Linux: tessel.dll for 32-bit Windows (R 4.1
# and older, against the machine's R headers) in build/windows and for 64-bit
# Windows (every R since 4.2, against the current R's headers from the sid
# chroot) in build/windows64, each made from the sources and libraries of
# src/Makevars.win and an import library for R.dll
# (tools/windows/<cpu>/R.def). The Win32 platform layer's suites run under
# Wine with the other Windows suites (test-wine, tests/cpp/windows).
CURRENT_R_ROOT := $(or $(TESSEL_CACHE),/var/cache/tessel)/sid-r
DLL_R_INCLUDE_i686   := /usr/share/R/include
DLL_R_INCLUDE_x86_64 := $(CURRENT_R_ROOT)/usr/share/R/include
DLL_OUT_i686   := $(CURDIR)/$(BUILD)/windows
DLL_OUT_x86_64 := $(CURDIR)/$(BUILD)/windows64

TEST_TARGETS += test-windows

.PHONY: windows windows64 test-windows

# $(call windows_dll,CPU): builds $(DLL_OUT_CPU)/tessel.dll.
windows_dll = $(MAKE) -C src -f Makevars.win -f $(CURDIR)/tools/windows/dll.mk \
  CPU=$(1) R_INCLUDE=$(DLL_R_INCLUDE_$(1)) OUT=$(DLL_OUT_$(1)) $(DLL_OUT_$(1))/tessel.dll

# A cross build runs no configure.win: the version header is made the same
# way first.
windows: $(VERSION_HEADER)
	$(call windows_dll,i686)

windows64: $(VERSION_HEADER)
	$(call windows_dll,x86_64)

# The export tables, the images' kinds and what they import: the 32-bit DLL
# only what R 4.2's libR exports as API (the 4.1 API it is built for), the
# 64-bit one only what R 4.6's libR exports as API.
test-windows: windows windows64
	LIBR=/usr/lib/R/lib/libR.so tools/windows/check-dll.sh $(DLL_OUT_i686)/tessel.dll i686
	LIBR=$(CURRENT_R_ROOT)/usr/lib/R/lib/libR.so R_API_ROOT=$(CURRENT_R_ROOT) \
	  tools/windows/check-dll.sh $(DLL_OUT_x86_64)/tessel.dll x86_64
