# `make bench`: every benchmark of bench/, side by side in one run; the
# table is printed and the figures go to build/bench.json.
BENCH_BUILD := $(BUILD)/bench

.PHONY: bench bench-sender

$(BENCH_BUILD)/minimal_walk.so: bench/minimal_walk.c
	mkdir -p $(BENCH_BUILD)
	cd $(BENCH_BUILD) && $(R) CMD SHLIB -o minimal_walk.so $(CURDIR)/bench/minimal_walk.c >/dev/null
	rm -f bench/minimal_walk.o

$(BENCH_BUILD)/c_task_callback.so: bench/c_task_callback.c
	mkdir -p $(BENCH_BUILD)
	cd $(BENCH_BUILD) && $(R) CMD SHLIB -o c_task_callback.so $(CURDIR)/bench/c_task_callback.c >/dev/null
	rm -f bench/c_task_callback.o

$(BENCH_BUILD)/udp_echo: bench/udp_echo.c
	mkdir -p $(BENCH_BUILD)
	$(CC) -O2 -Wall -Wextra -Werror -o $@ $<

$(BENCH_BUILD)/udp_roundtrip: bench/udp_roundtrip.c
	mkdir -p $(BENCH_BUILD)
	$(CC) -O2 -Wall -Wextra -Werror -o $@ $<

# The benchmarks play the Object Browser's Vim with the window stand-in, so
# they load the test build (which without TESSEL_MSG_DIR runs as the product).
bench: install-test $(BUILD)/vim-standin $(BENCH_BUILD)/minimal_walk.so \
       $(BENCH_BUILD)/c_task_callback.so $(BENCH_BUILD)/udp_echo $(BENCH_BUILD)/udp_roundtrip \
       $(BUILD)/sender-peer
	TESSEL_BENCH_BUILD=$(CURDIR)/$(BENCH_BUILD) R_LIBS=$(TEST_LIB) $(RSCRIPT) bench/run.R

# The sender check against another local user alone (bench/bench-sender.R,
# which make bench runs too): as root, in a private network namespace.
bench-sender: install $(BUILD)/sender-peer
	TESSEL_BUILD_DIR=$(CURDIR)/$(BUILD) R_LIBS=$(LIB) $(RSCRIPT) bench/bench-sender.R
