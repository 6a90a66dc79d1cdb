# The Vim client's window layers: the stand-in Vim server on both layers, and
# the client's suites cross-built for 32-bit and 64-bit Windows and run under
# Wine, each architecture with its own build folder, toolchain file
# (tests/cpp/windows/mingw-<cpu>.cmake) and Wine prefix.
WINDOWS_BUILD   := $(BUILD)/windows
WINDOWS_ARCHES  := win32 win64
WINDOWS_CPU_win32   := i686
WINDOWS_CPU_win64   := x86_64
WINDOWS_TESTS_win32 := $(WINDOWS_BUILD)
WINDOWS_TESTS_win64 := $(BUILD)/windows64
WINE_win32 := wine
WINE_win64 := /usr/lib/wine/wine64
# $(call wine_env,ARCH): a private prefix whose graphics driver is null,
# so that windows need no display.
wine_prefix = $(CURDIR)/$(BUILD)/wine$(if $(filter win64,$(1)),64)
wine_env = WINEPREFIX=$(call wine_prefix,$(1)) WINEARCH=$(1) WINEDEBUG=-all

TEST_TARGETS += test-wine

.PHONY: vim-standin test-wine $(addprefix test-wine-,$(WINDOWS_ARCHES)) $(BUILD)/vim-standin

# CMake builds vim-standin with the suites that use it (tests/cpp/suites).
vim-standin: $(BUILD)/vim-standin $(WINDOWS_BUILD)/Makefile
	cmake --build $(WINDOWS_BUILD) --target vim-standin -j 4

$(BUILD)/vim-standin: $(BUILD)/cpp/Makefile
	cmake --build $(BUILD)/cpp --target vim-standin -j 4
	cp $(BUILD)/cpp/vim-standin $@.tmp && mv -f $@.tmp $@

# Configure again when this suite changes.
$(BUILD)/cpp/Makefile: tests/cpp/suites/vimremote.cmake

# The notification gate's R tests talk to build/vim-standin.
test-r: $(BUILD)/vim-standin

test-wine: $(addprefix test-wine-,$(WINDOWS_ARCHES))

define wine_suites
$(WINDOWS_TESTS_$(1))/Makefile: tests/cpp/windows/CMakeLists.txt tests/cpp/version.cmake \
    tests/cpp/windows/mingw.cmake tests/cpp/windows/mingw-$(WINDOWS_CPU_$(1)).cmake \
    $(wildcard tests/cpp/suites/*.cmake)
	cmake -S tests/cpp/windows -B $(WINDOWS_TESTS_$(1)) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tests/cpp/windows/mingw-$(WINDOWS_CPU_$(1)).cmake >/dev/null

# The prefix is settled (wineserver -w) before anything runs in it: a Vim
# started while Wine still sets the prefix up may never register its name.
$(call wine_prefix,$(1))/.null-graphics:
	mkdir -p $(call wine_prefix,$(1))
	$(call wine_env,$(1)) $(WINE_$(1)) reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
	$(call wine_env,$(1)) wineserver -w
	touch $$@

test-wine-$(1): $(WINDOWS_TESTS_$(1))/Makefile $(call wine_prefix,$(1))/.null-graphics
	cmake --build $(WINDOWS_TESTS_$(1)) -j 4
	$(call wine_env,$(1)) tools/ctest-summary.sh $(WINDOWS_TESTS_$(1))
endef
$(foreach arch,$(WINDOWS_ARCHES),$(eval $(call wine_suites,$(arch))))

# `make bench`: the client's round trip against a real vim.exe under Wine,
# beside a bare WM_COPYDATA client (bench/bench-vim-windows.R).
.PHONY: vim-roundtrip-bench
vim-roundtrip-bench: $(WINDOWS_BUILD)/Makefile $(call wine_prefix,win32)/.null-graphics
	cmake --build $(WINDOWS_BUILD) --target vim_roundtrip_bench -j 4

$(BUILD)/bench/vim_bare_client.exe: bench/vim_bare_client.c
	mkdir -p $(@D)
	i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -static -o $@ $< -luser32

bench: vim-roundtrip-bench $(BUILD)/bench/vim_bare_client.exe
bench: export TESSEL_WINDOWS_BUILD = $(CURDIR)/$(WINDOWS_BUILD)
bench: export TESSEL_WINE_PREFIX = $(call wine_prefix,win32)
