# Cross-builds tessel.dll for Windows on CPU i686 (32-bit) or x86_64
# (64-bit). Run in src/ after Makevars.win, whose SOURCES, PKG_CPPFLAGS and
# PKG_LIBS it uses, so that the DLL is made from exactly what R's toolchain on
# Windows builds, against the R headers in R_INCLUDE with the Windows
# Rconfig.h of tools/windows and the R.def of tools/windows/CPU. Objects go
# to OUT.
#   make -C src -f Makevars.win -f ../tools/windows/dll.mk CPU=<cpu> \
#     R_INCLUDE=<R's include folder> OUT=<folder>
WINDOWS_TOOLS := $(dir $(lastword $(MAKEFILE_LIST)))
include $(WINDOWS_TOOLS)../warnings.mk

CPU      ?= i686
OUT      ?= ../build/windows
CXX_WIN  := $(CPU)-w64-mingw32-g++-posix
DLLTOOL  := $(CPU)-w64-mingw32-dlltool
R_INCLUDE ?= /usr/share/R/include
CPU_TOOLS := $(WINDOWS_TOOLS)$(CPU)/

.DELETE_ON_ERROR:

DLL_OBJECTS := $(SOURCES:%.cpp=$(OUT)/obj/%.o)
R_IMPORTS   := $(OUT)/libR.dll.a

# The Windows Rconfig.h comes before R's own headers; NDEBUG as R's own
# build flags have it.
DLL_CPPFLAGS := -I$(WINDOWS_TOOLS) -I$(R_INCLUDE) -DNDEBUG $(PKG_CPPFLAGS)
# Static runtime: the DLL needs only system DLLs and R.dll. Nothing from the
# static libraries is exported.
DLL_LDFLAGS := -shared -s -static -static-libgcc -static-libstdc++ \
               -Wl,--exclude-libs,ALL -Wl,--no-undefined

# An R entry point that the library starts to use must be added to R.def.
$(OUT)/tessel.dll: $(DLL_OBJECTS) $(R_IMPORTS)
	$(CXX_WIN) $(DLL_LDFLAGS) -o $@ $(DLL_OBJECTS) $(R_IMPORTS) $(PKG_LIBS) || \
	  { echo "tessel.dll: list each R entry point named 'undefined' above in" \
	         "tools/windows/$(CPU)/R.def (a variable, _imp__NAME, as NAME DATA)"; exit 1; }

$(R_IMPORTS): $(CPU_TOOLS)R.def
	@mkdir -p $(@D)
	$(DLLTOOL) -d $< -D R.dll -l $@

$(OUT)/obj/%.o: %.cpp
	@mkdir -p $(@D)
	$(CXX_WIN) -std=c++17 $(CXX17FLAGS) $(DLL_CPPFLAGS) -MMD -MP -c $< -o $@

-include $(DLL_OBJECTS:.o=.d)
