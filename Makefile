# tessel: build, demo and tests. `make demo` and `make test` are the two
# commands of README.md; both start from a fresh checkout.
R       ?= R
RSCRIPT ?= Rscript
BUILD   := build
LIB     := $(CURDIR)/$(BUILD)/lib
# The test build: the product plus the window stand-in (src/Makevars).
TEST_LIB := $(CURDIR)/$(BUILD)/lib-test
WARNINGS := $(CURDIR)/tools/warnings.mk
# The version header, for what is built outside R CMD INSTALL (which runs
# configure itself).
VERSION_HEADER := src/core/tessel_version.h

# Suites that `make test` runs; mk/*.mk add their own.
TEST_TARGETS := test-layers test-sources test-portable test-product test-state test-cpp test-r-both check

.PHONY: all install install-test test-product test-state test test-layers test-sources test-portable test-r test-r-current test-r-both test-cpp demo demo-vim check check-current clean

all: install

-include mk/*.mk

# R's build knows no header dependencies: when a header is newer than the
# last library built, every object is built again.
install:
	mkdir -p $(LIB)
	if [ ! -f $(LIB)/tessel/libs/tessel.so ] || \
	   [ -n "$$(find src -name '*.h' -newer $(LIB)/tessel/libs/tessel.so)" ]; then \
	  find src -name '*.o' -delete; fi
	rm -f src/tessel.so
	MAKEFLAGS=-j8 R_MAKEVARS_USER=$(WARNINGS) $(R) CMD INSTALL --no-multiarch -l $(LIB) .

# The test build is made from a copy of the package's files, so that its
# objects never mix with the product's in src/; it is made again when one of
# those files changes.
PACKAGE_FILES := $(wildcard $(shell git ls-files -co --exclude-standard -- DESCRIPTION NAMESPACE configure configure.win cleanup cleanup.win R man src))
TEST_BUILD := $(TEST_LIB)/tessel/libs/tessel.so

install-test: $(TEST_BUILD)

$(TEST_BUILD): $(PACKAGE_FILES)
	rm -rf $(BUILD)/test-src && mkdir -p $(BUILD)/test-src/tessel $(TEST_LIB)
	printf '%s\n' $(PACKAGE_FILES) | tar cf - -T - | tar xf - -C $(BUILD)/test-src/tessel
	TESSEL_TEST_BUILD=1 MAKEFLAGS=-j8 R_MAKEVARS_USER=$(WARNINGS) \
	  $(R) CMD INSTALL --no-multiarch -l $(TEST_LIB) $(BUILD)/test-src/tessel

# Each suite in turn, with the time it took; the first that fails ends the run.
test:
	@for target in $(TEST_TARGETS); do \
	  start=$$(date +%s); \
	  $(MAKE) --no-print-directory $$target || { echo "make test: $$target failed"; exit 1; }; \
	  echo "make test: $$target took $$(( $$(date +%s) - start )) s"; \
	done

# The product holds none of the stand-in; the test build holds it.
test-product: install install-test
	tools/check-product.sh $(LIB)/tessel/libs/tessel.so $(TEST_BUILD)

# The process-wide state of the sources is the list in DEVELOPERS.md.
test-state: install-test
	tools/check-state.sh $(BUILD)/test-src/tessel/src

# The folders of src/ include only the layers below them.
test-layers:
	tools/check-layers.sh

# src/Makevars and src/Makevars.win name every source file, and a make
# that is not GNU make forms the objects of both POSIX builds from them.
test-sources:
	tools/check-sources.sh

# The POSIX layer and Vim's POSIX clients compile as for macOS, where
# Linux's own calls, flags and /proc are missing (tools/portability).
test-portable:
	tools/portability/check.sh "$$($(RSCRIPT) -e 'cat(R.home("include"))')"

$(VERSION_HEADER): DESCRIPTION configure
	./configure

# The R suite runs in a private network namespace when the machine allows
# one (FILTER=name runs the files test-name*.R only). Its child Rs load the
# product, and the test build where they talk to the window stand-in.
test-r: install install-test $(BUILD)/port-holder $(BUILD)/socket-recorder $(BUILD)/hostile-socket-vim $(BUILD)/x11-registry-crowd $(BUILD)/x11-slow-relay $(BUILD)/sender-peer
	TESSEL_BUILD_DIR=$(CURDIR)/$(BUILD) R_LIBS=$(LIB) TESSEL_TEST_LIB=$(TEST_LIB) \
	  tools/in-private-network.sh \
	  $(RSCRIPT) tools/run-testthat.R tests/testthat '$(FILTER)'

# The same suite on the current R (R 4.6, Debian sid's, in the chroot that
# tools/setup.sh makes), with that R's testthat, in a network of its own; the
# test peers of build/ are copied in with the package's files.
R_SUITE_PEERS := $(BUILD)/port-holder $(BUILD)/socket-recorder $(BUILD)/hostile-socket-vim $(BUILD)/vim-standin $(BUILD)/datagram-fuzz $(BUILD)/sender-peer

test-r-current: $(R_SUITE_PEERS)
	tools/r-current.sh test '$(FILTER)'

# make test runs the suite on both Rs at the same time; the current R's
# report follows the machine's.
test-r-both: $(R_SUITE_PEERS)
	tools/r-current.sh test '$(FILTER)' >$(BUILD)/test-r-current.log 2>&1 & \
	  current=$$!; $(MAKE) --no-print-directory test-r; here=$$?; \
	  wait $$current; there=$$?; echo "The R suite on the current R:"; \
	  cat $(BUILD)/test-r-current.log; [ $$here -eq 0 ] && [ $$there -eq 0 ]

$(BUILD)/port-holder: tools/port-holder.cpp
	mkdir -p $(BUILD)
	$(CXX) -std=c++17 -O2 -Wall -Wextra -Werror -o $@ $<

# Crowds an X display's VimRegistry with dead entries (test-real-vim.R).
$(BUILD)/x11-registry-crowd: tools/x11-registry-crowd.cpp
	mkdir -p $(BUILD)
	$(CXX) -std=c++17 -O2 -Wall -Wextra -Werror -o $@ $< -lX11

# An X display slow to answer many small requests (test-real-vim.R).
$(BUILD)/x11-slow-relay: tools/x11-slow-relay.cpp
	mkdir -p $(BUILD)
	$(CXX) -std=c++17 -O2 -Wall -Wextra -Werror -o $@ $<

# Plays the senders that the sender check tells apart, another user's and
# the user's own (test-security.R, bench/bench-sender.R).
$(BUILD)/sender-peer: tools/sender-peer.cpp src/core/protocol.h
	mkdir -p $(BUILD)
	$(CXX) -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror -Isrc -o $@ $<

$(BUILD)/socket-recorder: tools/socket-recorder.cpp
	mkdir -p $(BUILD)
	$(CXX) -std=c++17 -O2 -Wall -Wextra -Werror -o $@ $<

$(BUILD)/hostile-socket-vim: tools/hostile-socket-vim.cpp tests/cpp/vimclient/socket_vim_message.h
	mkdir -p $(BUILD)
	$(CXX) -std=c++17 -O2 -Wall -Wextra -Werror -pthread -o $@ $<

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

# R CMD check --as-cran, with the manual, on the machine's R and on the
# current R (tools/cran-check.sh). R CMD build copies its whole source folder
# before it reads .Rbuildignore, so it gets a copy of the package's own files
# only (not build/).
check:
	rm -rf $(BUILD)/check && mkdir -p $(BUILD)/check/tessel
	git ls-files -co --exclude-standard | tar cf - -T - | tar xf - -C $(BUILD)/check/tessel
	R=$(R) tools/cran-check.sh $(BUILD)/check
	$(MAKE) check-current

check-current:
	tools/r-current.sh check

clean:
	rm -rf $(BUILD)
	find src -name '*.o' -delete; rm -f src/*.so src/*.dll
