# Sanitizer runs. Each sanitized build has its own copy of the sources and its
# own install library under build/ (never src/'s objects), is loaded into R
# with the sanitizer's runtime preloaded, and inherits to every child R
# through the environment (child_r passes it on).
#
#   make test-asan   the whole testthat suite under AddressSanitizer and
#                    UndefinedBehaviorSanitizer (part of make test)
#   make test-memcheck  a short session under valgrind memcheck, three times
#                    as long the second time: no invalid access, no leak that grows
#   make test-tsan   the GoogleTest suites with their threads (the listener and
#                    its endpoint, the Vim client against servers on other
#                    threads) under ThreadSanitizer (part of make test)
#   make test-cpp-asan  the GoogleTest suites (the msgpack reader and the
#                    Neovim client against hostile peers among them) under
#                    AddressSanitizer and UndefinedBehaviorSanitizer (part of
#                    make test)
#   make sanitize    all four
SANITIZE_LOGS := $(CURDIR)/$(BUILD)/sanitize-logs
ASAN_RUNTIME  := $(shell $(CXX) -print-file-name=libasan.so)
SANITIZE_TOOLS := $(BUILD)/port-holder $(BUILD)/socket-recorder $(BUILD)/x11-registry-crowd $(BUILD)/x11-slow-relay $(BUILD)/vim-standin $(BUILD)/datagram-fuzz $(BUILD)/sender-peer

# R's own allocations are not the package's: leaks are left to memcheck.
ASAN_ENV = LD_PRELOAD=$(ASAN_RUNTIME) \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:log_path=$(SANITIZE_LOGS)/asan \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$(SANITIZE_LOGS)/ubsan

TEST_TARGETS += test-asan

.PHONY: sanitize test-asan test-memcheck test-tsan test-cpp-asan

TEST_TARGETS += test-tsan test-cpp-asan

sanitize: test-asan test-memcheck test-tsan test-cpp-asan

TSAN_BUILD := $(BUILD)/cpp-tsan

$(TSAN_BUILD)/Makefile: tests/cpp/CMakeLists.txt $(wildcard tests/cpp/suites/*.cmake)
	cmake -S tests/cpp -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -g -O1" >/dev/null

test-tsan: $(TSAN_BUILD)/Makefile
	cmake --build $(TSAN_BUILD) -j 4
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 tools/ctest-summary.sh $(TSAN_BUILD)

CPP_ASAN_BUILD := $(BUILD)/cpp-asan

$(CPP_ASAN_BUILD)/Makefile: tests/cpp/CMakeLists.txt $(wildcard tests/cpp/suites/*.cmake)
	cmake -S tests/cpp -B $(CPP_ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -g -O1" >/dev/null

test-cpp-asan: $(CPP_ASAN_BUILD)/Makefile
	cmake --build $(CPP_ASAN_BUILD) -j 4
	ASAN_OPTIONS=detect_leaks=1 tools/ctest-summary.sh $(CPP_ASAN_BUILD)

# $(call sanitized_install,NAME): builds the package with the flags of
# tools/sanitize/NAME.mk into build/lib-NAME, as a test build (DEVELOPERS.md:
# Tests), which the whole suite loads.
define sanitized_install
rm -rf $(BUILD)/$(1)-src && mkdir -p $(BUILD)/$(1)-src/tessel $(BUILD)/lib-$(1)
git ls-files -co --exclude-standard -- DESCRIPTION NAMESPACE configure configure.win cleanup cleanup.win R man src | \
  tar cf - -T - | tar xf - -C $(BUILD)/$(1)-src/tessel
TESSEL_TEST_BUILD=1 MAKEFLAGS=-j8 R_MAKEVARS_USER=$(CURDIR)/tools/sanitize/$(1).mk \
  $(R) CMD INSTALL --no-multiarch --no-test-load -l $(BUILD)/lib-$(1) $(BUILD)/$(1)-src/tessel
endef

# $(call sanitized_suite,NAME,ENVIRONMENT,FILTER): runs testthat files
# against build/lib-NAME, then fails on any report the runs left behind.
define sanitized_suite
rm -rf $(SANITIZE_LOGS) && mkdir -p $(SANITIZE_LOGS)
$(2) TESSEL_BUILD_DIR=$(CURDIR)/$(BUILD) R_LIBS=$(CURDIR)/$(BUILD)/lib-$(1) \
  TESSEL_TEST_LIB=$(CURDIR)/$(BUILD)/lib-$(1) \
  tools/in-private-network.sh $(RSCRIPT) tools/run-testthat.R tests/testthat '$(3)'
tools/sanitize/no-reports.sh $(SANITIZE_LOGS)
endef

test-asan: $(SANITIZE_TOOLS)
	$(call sanitized_install,asan)
	$(call sanitized_suite,asan,$(ASAN_ENV),$(FILTER))

# The test peer that sends generated datagrams (fuzz and load tests).
$(BUILD)/datagram-fuzz: tools/datagram-fuzz.cpp src/core/protocol.h $(VERSION_HEADER)
	mkdir -p $(BUILD)
	$(CXX) -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror -Isrc -o $@ $<

test-r: $(BUILD)/datagram-fuzz

# libFuzzer harnesses (clang, with Debian's libclang-rt-14-dev): the listener's
# datagram dispatch with the open-state registry, the message window's
# procedure on the POSIX stand-in, and the msgpack decoder with the intake of
# Neovim's RPC messages. CI runs each for FUZZ_SECONDS from the
# seed corpus in tests/fuzz/corpus; what they find goes to build/fuzz.
FUZZ_CXX     ?= clang++-14
FUZZ_SECONDS ?= 20
FUZZ_FLAGS   := -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
                -fno-sanitize-recover=undefined -Wall -Wextra -Werror -Isrc
FUZZ_DISPATCH_SOURCES := tests/fuzz/dispatch_fuzz.cpp tests/fuzz/r_boundary_stub.cpp \
  src/listener/commands.cpp src/core/link_state.cpp src/browser/open_nodes.cpp \
  src/platform/posix/thread_posix.cpp
FUZZ_WINDOW_SOURCES := tests/fuzz/window_proc_fuzz.cpp \
  $(filter-out %/window_transport.cpp %/standin_registration.cpp,$(wildcard src/vimremote/*.cpp)) \
  $(filter-out %/window_r_events.cpp,$(wildcard src/platform/test_transport/window_*.cpp))
FUZZ_MSGPACK_SOURCES := tests/fuzz/msgpack_fuzz.cpp src/neovim/msgpack.cpp src/neovim/rpc_messages.cpp
FUZZ_HARNESSES := $(BUILD)/fuzz/dispatch-fuzz $(BUILD)/fuzz/window-proc-fuzz $(BUILD)/fuzz/msgpack-fuzz

TEST_TARGETS += test-fuzz-harness

.PHONY: test-fuzz-harness

$(BUILD)/fuzz/dispatch-fuzz: $(FUZZ_DISPATCH_SOURCES) $(VERSION_HEADER)
	mkdir -p $(@D)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -o $@ $(FUZZ_DISPATCH_SOURCES)

$(BUILD)/fuzz/window-proc-fuzz: $(FUZZ_WINDOW_SOURCES)
	mkdir -p $(@D)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -o $@ $^

$(BUILD)/fuzz/msgpack-fuzz: $(FUZZ_MSGPACK_SOURCES) $(wildcard src/neovim/*.h)
	mkdir -p $(@D)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -o $@ $(FUZZ_MSGPACK_SOURCES)

# $(call fuzz_run,HARNESS,CORPUS): a seeded run bounded in time.
define fuzz_run
rm -rf $(BUILD)/fuzz/$(2) && mkdir -p $(BUILD)/fuzz/$(2)/found $(BUILD)/fuzz/$(2)/tmp
cd $(BUILD)/fuzz/$(2) && TMPDIR=$(CURDIR)/$(BUILD)/fuzz/$(2)/tmp ASAN_OPTIONS=detect_leaks=1 \
  $(CURDIR)/$(1) -seed=1 -max_total_time=$(FUZZ_SECONDS) -max_len=6000 -print_final_stats=1 \
  found $(CURDIR)/tests/fuzz/corpus/$(2) > run.log 2>&1; \
  status=$$?; grep -E '^(Done|stat::|==|SUMMARY)' run.log; exit $$status
endef

test-fuzz-harness: $(FUZZ_HARNESSES)
	$(call fuzz_run,$(BUILD)/fuzz/dispatch-fuzz,dispatch)
	$(call fuzz_run,$(BUILD)/fuzz/window-proc-fuzz,window_proc)
	$(call fuzz_run,$(BUILD)/fuzz/msgpack-fuzz,msgpack)

# valgrind memcheck of the installed package over a short session and one
# three times as long: no invalid access, and the bytes definitely lost do
# not grow with the rounds.
MEMCHECK = valgrind --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=none

test-memcheck: install
	for rounds in 5 15; do \
	  R_LIBS=$(LIB) $(R) -d "$(MEMCHECK) --log-file=$(BUILD)/memcheck-$$rounds.log" \
	    --vanilla --slave -f tools/sanitize/memcheck-session.R --args $$rounds || exit 1; \
	  grep -E "definitely lost|ERROR SUMMARY" $(BUILD)/memcheck-$$rounds.log; \
	done
	tools/sanitize/same-leaks.sh $(BUILD)/memcheck-5.log $(BUILD)/memcheck-15.log

# The long budgets: a million fuzzed datagrams (or ten minutes), 30 seconds
# of load, and five minutes of each libFuzzer harness.
.PHONY: soak
soak:
	TESSEL_FUZZ_COUNT=1000000 TESSEL_FUZZ_SECONDS=600 TESSEL_LOAD_SECONDS=30 \
	  $(MAKE) test-r FILTER='fuzz|load'
	$(MAKE) test-fuzz-harness FUZZ_SECONDS=300
