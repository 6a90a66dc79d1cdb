// The client against a real headless Neovim (`nvim` on the PATH; with
// TESSEL_NVIM_ROOT set, the one inside that chroot, reached at the root's
// path of its socket). Prints the median round trip on the kept connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "neovim/rpc_client.h"

namespace {

bool nvim_installed(const std::string& root) {
    // With a root, only the file's execute permission is checked; without one, the shell searches
    // the PATH.
    if (!root.empty()) return access((root + "/usr/bin/nvim").c_str(), X_OK) == 0;
    return std::system("command -v nvim >/dev/null 2>&1") == 0;
}

class RealNeovim {
public:
    explicit RealNeovim(const std::string& root) {
        inner_ = "/tmp/tessel-nvim-" + std::to_string(getpid()) + ".sock";
        address = root + inner_;
        // A socket file left by an earlier process with the same pid would keep Neovim from
        // listening there.
        unlink(address.c_str());
        pid_ = fork();
        if (pid_ == 0) {
            std::freopen("/dev/null", "w", stderr);  // its note on SIGTERM
            // The two NONE settings skip the user's config and shada file, so the answers do not
            // depend on the machine.
            const char* listen[] = {"nvim", "--headless", "--listen", inner_.c_str(),
                                    "-u", "NONE", "-i", "NONE", nullptr};
            if (root.empty()) {
                execvp("nvim", const_cast<char**>(listen));
            } else {
                const char* chrooted[] = {"chroot", root.c_str(), "nvim", "--headless",
                                          "--listen", inner_.c_str(), "-u", "NONE",
                                          "-i", "NONE", nullptr};
                execvp("chroot", const_cast<char**>(chrooted));
            }
            // Reached only when exec failed. _exit leaves without running the exit handlers or
            // flushing the output buffers copied from the test process.
            _exit(127);
        }
    }
    ~RealNeovim() {
        kill(pid_, SIGTERM);
        // Waits for the process to end, which leaves no zombie and means the socket is no longer
        // in use when its file is removed.
        waitpid(pid_, nullptr, 0);
        unlink(address.c_str());
    }
    std::string address;

private:
    std::string inner_;
    pid_t pid_ = -1;
};

TEST(RealNeovim, AnswersErrorsAndRoundTrip) {
    const char* root_setting = std::getenv("TESSEL_NVIM_ROOT");
    const std::string root = root_setting != nullptr ? root_setting : "";
    if (!nvim_installed(root)) GTEST_SKIP() << "no nvim here";
    RealNeovim nvim(root);
    neovim::RpcClient client;
    Outcome up;
    // The fork returns before Neovim listens, so early calls are expected to fail. With 100 ms a
    // call and a 10 ms pause, 500 tries give up after about 55 seconds.
    for (int tries = 0; tries < 500 && up.delivery != Delivery::answered; ++tries) {
        up = client.evaluate(nvim.address, "1+1", Deadline(100));
        if (up.delivery != Delivery::answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(up.delivery, Delivery::answered);
    EXPECT_EQ(up.text, "2");

    // Has to run before the function is defined below: E117 is Vim's error for an unknown
    // function.
    Outcome missing = client.evaluate(nvim.address, "UpdateOB('both')", Deadline(100));
    EXPECT_EQ(missing.delivery, Delivery::error_answer);
    EXPECT_NE(missing.text.find("E117"), std::string::npos) << missing.text;
    // nvim_eval takes an expression, not commands, so execute() runs the definition, one list item
    // per line.
    Outcome defined = client.evaluate(
        nvim.address, "execute(['function! UpdateOB(what)', 'let g:ob = a:what', 'endfunction'])",
        Deadline(100));
    EXPECT_EQ(defined.delivery, Delivery::answered);
    // A Vim function without a return gives 0, and g:ob is read after the call has set it to
    // 'both', hence "0both".
    Outcome called = client.evaluate(nvim.address, "UpdateOB('both') . g:ob", Deadline(100));
    EXPECT_EQ(called.text, "0both");
    // The items come back as lines of one text, with nothing for null after the last newline.
    Outcome list = client.evaluate(nvim.address, "[1, 'two', v:null]", Deadline(100));
    EXPECT_EQ(list.text, "1\ntwo\n");

    // Times a bare expression against a function call; the second needs the UpdateOB defined
    // above.
    for (const char* expression : {"1+1", "UpdateOB('both')"}) {
        std::vector<double> round_trips;
        for (int i = 0; i < 200; ++i) {
            auto start = std::chrono::steady_clock::now();
            Outcome call = client.evaluate(nvim.address, expression, Deadline(100));
            round_trips.push_back(std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start).count());
            // Checked after the clock is read, so it adds nothing to the time, and a failed call
            // ends the test instead of entering the median.
            ASSERT_EQ(call.delivery, Delivery::answered);
        }
        // Once sorted, index 100 of the 200 times is the median (the upper of the middle two), and
        // 180 of them lie at or below index 180's value.
        std::sort(round_trips.begin(), round_trips.end());
        std::printf("nvim_eval(\"%s\") on the kept connection: median %.3f ms, 90%% %.3f ms\n",
                    expression, round_trips[100], round_trips[180]);
    }
}

}  // namespace
