// A real Vim for Windows (console vim.exe with +clientserver) in a process
// of its own, on a console of its own, serving under a given name. The
// program is named by TESSEL_VIM_EXE (a Windows or a Unix path under Wine).
#pragma once

#include <string>

// The vim.exe to run, empty when TESSEL_VIM_EXE names no file.
std::string vim_program();

class VimProcess {
public:
    // Starts `vim -u NONE -N --servername NAME` and waits until its server
    // window is up.
    VimProcess(const std::string& program, const std::string& name);
    ~VimProcess();
    VimProcess(const VimProcess&) = delete;
    VimProcess& operator=(const VimProcess&) = delete;

    const std::string& name() const { return name_; }
    bool started() const { return started_; }
    // True when the process ended within the time.
    bool exited_within(int timeout_ms);

private:
    std::string name_;
    void* process_ = nullptr;  // HANDLE
    bool started_ = false;
};
