// A vim-standin server in a process of its own, for the tests that need a
// peer outside the test process. The program is found beside the test
// executable.
#pragma once

#include <string>
#include <vector>

class StandinProcess {
public:
    // Starts vim-standin with `arguments` and waits until its window is up:
    // it creates its log file (--log) only then.
    StandinProcess(const std::vector<std::string>& arguments,
                   const std::string& log_path);
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    bool started() const { return started_; }
    // Ends the process at once, without letting it clean up.
    void kill();
    // True when the process ended by itself within the time.
    bool exited_within(int timeout_ms);

private:
    struct Handle;
    Handle* handle_;
    bool started_ = false;
};

// A fresh file path in the test's temporary directory.
std::string temp_path(const std::string& stem);
// Waits until the file exists; false after timeout_ms.
bool wait_for_file(const std::string& path, int timeout_ms);
// The file's lines, empty when it is missing.
std::vector<std::string> read_lines(const std::string& path);
