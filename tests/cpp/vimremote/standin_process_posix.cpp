// vim-standin processes on POSIX, and the private message directory that
// every test of the suite shares.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "standin_process.h"

extern char** environ;

struct StandinProcess::Handle {
    // Above 0 while a child is still to be reaped, -1 before the spawn and after the reaping.
    pid_t pid;
};

static std::string standin_program() {
    // The link resolves to the running test executable, so the working directory does not matter.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
            "vim-standin")
        .string();
}

StandinProcess::StandinProcess(const std::vector<std::string>& arguments,
                               const std::string& log_path)
    : handle_(new Handle{-1}) {
    std::string program = standin_program();
    // The pointers borrow from `program` and `arguments`, which both outlive the spawn; the casts
    // only satisfy the char* signature.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&handle_->pid, program.c_str(), nullptr, nullptr,
                    argv.data(), environ) != 0)
        return;
    started_ = wait_for_file(log_path, 5000);
}

StandinProcess::~StandinProcess() {
    kill();
    delete handle_;
}

void StandinProcess::kill() {
    // The destructor calls this again after a test's own kill. Signalling pid -1 would reach every
    // process we may signal.
    if (handle_->pid <= 0) return;
    ::kill(handle_->pid, SIGKILL);
    waitpid(handle_->pid, nullptr, 0);
    handle_->pid = -1;
}

bool StandinProcess::exited_within(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG gives 0 while the child runs. A match has reaped it, so the pid is dropped and a
        // later kill() does nothing.
        if (waitpid(handle_->pid, nullptr, WNOHANG) == handle_->pid) {
            handle_->pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Every test runs against a private message directory of its own run.
class PrivateMessageDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/tessel-msg-test-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern is a writable array and afterwards
        // holds the real path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // Spawned servers inherit this through `environ`.
        setenv("TESSEL_MSG_DIR", pattern, 1);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

private:
    std::string directory_;
};

// Registered before main runs; googletest takes ownership and deletes it.
static ::testing::Environment* const private_directory =
    ::testing::AddGlobalTestEnvironment(new PrivateMessageDirectory);
