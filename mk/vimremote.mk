# The Vim client's window layers: the stand-in Vim server on both layers, and
# the client's suites cross-built for 32-bit Windows and run under Wine.
WINDOWS_BUILD   := $(BUILD)/windows
WINE_PREFIX     := $(CURDIR)/$(BUILD)/wine
WINE_ENV        := WINEPREFIX=$(WINE_PREFIX) WINEARCH=win32 WINEDEBUG=-all
MINGW_TOOLCHAIN := $(CURDIR)/tests/cpp/windows/mingw-i686.cmake

TEST_TARGETS += test-wine

.PHONY: vim-standin test-wine $(BUILD)/vim-standin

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

$(WINDOWS_BUILD)/Makefile: tests/cpp/windows/CMakeLists.txt \
                          tests/cpp/windows/mingw-i686.cmake tests/cpp/suites/vimremote.cmake
	cmake -S tests/cpp/windows -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=$(MINGW_TOOLCHAIN) >/dev/null

# A private Wine prefix whose graphics driver is null: windows without a
# display. The prefix is settled (wineserver -w) before anything runs in it.
null_graphics_prefix = mkdir -p $(@D) && \
	WINEPREFIX=$(@D) WINEARCH=$(1) WINEDEBUG=-all \
	  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 && \
	WINEPREFIX=$(@D) WINEARCH=$(1) wineserver -w && touch $@

$(WINE_PREFIX)/.null-graphics:
	$(call null_graphics_prefix,win32)

test-wine: $(WINDOWS_BUILD)/Makefile $(WINE_PREFIX)/.null-graphics
	cmake --build $(WINDOWS_BUILD) -j 4
	$(WINE_ENV) tools/ctest-summary.sh $(WINDOWS_BUILD)

# `make bench`: the client's round trip against a real vim.exe under Wine,
# beside a bare WM_COPYDATA client (bench/bench-vim-windows.R).
.PHONY: vim-roundtrip-bench
vim-roundtrip-bench: $(WINDOWS_BUILD)/Makefile $(WINE_PREFIX)/.null-graphics
	cmake --build $(WINDOWS_BUILD) --target vim_roundtrip_bench -j 4

$(BUILD)/bench/vim_bare_client.exe: bench/vim_bare_client.c
	mkdir -p $(@D)
	i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -static -o $@ $< -luser32

bench: vim-roundtrip-bench $(BUILD)/bench/vim_bare_client.exe
bench: export TESSEL_WINDOWS_BUILD = $(CURDIR)/$(WINDOWS_BUILD)
bench: export TESSEL_WINE_PREFIX = $(WINE_PREFIX)

# The Vim client's suites cross-built for 64-bit Windows, run in a 64-bit
# Wine prefix of their own against the 64-bit vim.exe. Not part of `make
# test` until the Windows suites run for both architectures.
VIMREMOTE64_BUILD := $(BUILD)/vim-peer-x86_64
WINE64_PREFIX     := $(CURDIR)/$(BUILD)/wine64
VIMREMOTE_SUITES  := vim-standin grow_array_tests vimremote_tests vim_peer_tests

.PHONY: test-vim-peer-x86_64

$(VIMREMOTE64_BUILD)/Makefile: tests/cpp/windows/CMakeLists.txt \
                              tests/cpp/windows/mingw-x86_64.cmake tests/cpp/suites/vimremote.cmake
	cmake -S tests/cpp/windows -B $(VIMREMOTE64_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tests/cpp/windows/mingw-x86_64.cmake >/dev/null

$(WINE64_PREFIX)/.null-graphics:
	$(call null_graphics_prefix,win64)

test-vim-peer-x86_64: $(VIMREMOTE64_BUILD)/Makefile $(WINE64_PREFIX)/.null-graphics
	cmake --build $(VIMREMOTE64_BUILD) -j 4 --target $(VIMREMOTE_SUITES)
	WINEPREFIX=$(WINE64_PREFIX) WINEARCH=win64 WINEDEBUG=-all \
	  tools/ctest-summary.sh $(VIMREMOTE64_BUILD) -R 'grow_array|vimremote|vim_peer'
