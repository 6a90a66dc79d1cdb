# The real target, cross-built on Linux: build/windows/tessel.dll for 32-bit
# Windows, made from the sources and libraries of src/Makevars.win against R's
# C headers and an import library for R.dll (tools/windows/R.def). The Win32
# platform layer's suites run under Wine with the other Windows suites
# (test-wine, tests/cpp/windows).
WINDOWS_DLL := $(BUILD)/windows/tessel.dll

TEST_TARGETS += test-windows

.PHONY: windows test-windows

windows:
	$(MAKE) -C src -f Makevars.win -f $(CURDIR)/tools/windows/dll.mk \
	  OUT=$(CURDIR)/$(BUILD)/windows $(CURDIR)/$(WINDOWS_DLL)

# The export table, the image's kind and what it imports.
test-windows: windows
	tools/windows/check-dll.sh $(WINDOWS_DLL)
