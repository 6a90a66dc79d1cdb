// vim-standin processes on Windows.
#include <windows.h>

#include <string>

#include "standin_process.h"


struct StandinProcess::Handle {
    // After the constructor only hProcess matters; null means there is no process to wait for or
    // end.
    PROCESS_INFORMATION process;
};

static std::string standin_program() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program = path;
    // The separator is kept: C:\t\tests.exe gives C:\t\vim-standin.exe. Without one, npos + 1 is 0
    // and the bare program name remains.
    return program.substr(0, program.find_last_of("\\/") + 1) +
           "vim-standin.exe";
}

// Arguments are quoted as the C runtime splits them; the tests pass no
// quotes or trailing backslashes of their own.
static std::string command_line(const std::string& program,
                                const std::vector<std::string>& arguments) {
    std::string line = "\"" + program + "\"";
    // Quoting keeps an argument with spaces whole: --result and a value become "--result" "a
    // value".
    for (const std::string& argument : arguments) line += " \"" + argument + "\"";
    return line;
}

StandinProcess::StandinProcess(const std::vector<std::string>& arguments,
                               const std::string& log_path)
    : handle_(new Handle{}) {
    std::string program = standin_program();
    std::string line = command_line(program, arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &handle_->process))
        return;
    // Only the process handle is needed later; closing the thread's handle does not stop the
    // thread.
    CloseHandle(handle_->process.hThread);
    started_ = wait_for_file(log_path, 10000);
}

StandinProcess::~StandinProcess() {
    kill();
    delete handle_;
}

void StandinProcess::kill() {
    // Null after a failed start, an earlier kill or a seen exit, so the destructor can always call
    // this.
    if (handle_->process.hProcess == nullptr) return;
    TerminateProcess(handle_->process.hProcess, 1);
    // TerminateProcess only starts the ending; the wait makes sure the process is gone on return.
    WaitForSingleObject(handle_->process.hProcess, INFINITE);
    CloseHandle(handle_->process.hProcess);
    handle_->process.hProcess = nullptr;
}

bool StandinProcess::exited_within(int timeout_ms) {
    if (WaitForSingleObject(handle_->process.hProcess,
                            static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
        return false;
    // Closed and cleared together, so that kill() does not use the handle again.
    CloseHandle(handle_->process.hProcess);
    handle_->process.hProcess = nullptr;
    return true;
}
