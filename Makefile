# tessel: build, demo and tests. `make demo` and `make test` are the two
# commands of README.md; both start from a fresh checkout.
R       ?= R
RSCRIPT ?= Rscript
BUILD   := build
LIB     := $(CURDIR)/$(BUILD)/lib
WARNINGS := $(CURDIR)/tools/warnings.mk

# Suites that `make test` runs; mk/*.mk add their own.
TEST_TARGETS := test-cpp test-r

.PHONY: all install test test-r test-cpp demo demo-vim check clean

all: install

-include mk/*.mk

install:
	mkdir -p $(LIB)
	rm -f src/tessel.so
	MAKEFLAGS=-j8 R_MAKEVARS_USER=$(WARNINGS) $(R) CMD INSTALL --no-multiarch -l $(LIB) .

test: $(TEST_TARGETS)

# The R suite runs in a private network namespace when the machine allows
# one (FILTER=name runs the files test-name*.R only).
test-r: install $(BUILD)/port-holder
	TESSEL_BUILD_DIR=$(CURDIR)/$(BUILD) R_LIBS=$(LIB) tools/in-private-network.sh \
	  $(RSCRIPT) tools/run-testthat.R tests/testthat $(FILTER)

$(BUILD)/port-holder: tools/port-holder.cpp
	mkdir -p $(BUILD)
	$(CXX) -std=c++17 -O2 -Wall -Wextra -Werror -o $@ $<

$(BUILD)/cpp/Makefile: tests/cpp/CMakeLists.txt $(wildcard tests/cpp/suites/*.cmake)
	cmake -S tests/cpp -B $(BUILD)/cpp -DCMAKE_BUILD_TYPE=Debug >/dev/null

test-cpp: $(BUILD)/cpp/Makefile
	cmake --build $(BUILD)/cpp -j 4
	tools/ctest-summary.sh $(BUILD)/cpp

demo: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/demo.R

# The same with a real Vim (TESSEL_DEMO_VIM=json, binary or gui).
demo-vim: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/demo-vim.R

# R CMD build copies its whole source folder before it reads .Rbuildignore,
# so it gets a copy of the package's own files only (not build/).
check:
	rm -rf $(BUILD)/check && mkdir -p $(BUILD)/check/tessel
	git ls-files -co --exclude-standard | tar cf - -T - | tar xf - -C $(BUILD)/check/tessel
	cd $(BUILD)/check && $(R) CMD build tessel && \
	  _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual tessel_*.tar.gz

clean:
	rm -rf $(BUILD)
	find src -name '*.o' -delete; rm -f src/*.so src/*.dll
