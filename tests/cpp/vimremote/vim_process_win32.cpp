// vim.exe processes on Windows (and Wine), each on a new console.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "vim_process.h"
#include "vimremote/server_search.h"

// Wine takes a Unix path once it is spelled as a path on drive Z:.
static std::string windows_path(std::string path) {
    // For example, /opt/vim/vim.exe becomes Z:\opt\vim\vim.exe; a path that starts with a drive
    // letter only has its slashes turned.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string vim_program() {
    const char* value = std::getenv("TESSEL_VIM_EXE");
    if (value == nullptr || *value == '\0') return "";
    std::string path = windows_path(value);
    DWORD attributes = GetFileAttributesA(path.c_str());
    // A directory counts as no file, so the tests are skipped rather than failing to start it.
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "";
    return path;
}

// Every Vim started here ends with the test process, also when a test hangs
// and is killed.
static void end_with_this_process(HANDLE process) {
    // Made once, on the first call, and shared by all Vims. The handle is deliberately kept open:
    // the system closes it when this process ends, however that happens, and closing the last
    // handle ends every process in the job.
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
        return made;
    }();
    AssignProcessToJobObject(job, process);
}

VimProcess::VimProcess(const std::string& program, const std::string& name)
    : name_(name) {
    // The program path is quoted because it may hold spaces; the name is not, so it must hold
    // none.
    std::string line = "\"" + program + "\" -u NONE -N --servername " + name;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process))
        return;
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    end_with_this_process(process_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The window is looked up by server name, not by process, so the name must be unique to this
    // Vim.
    while (find_server_window(name.c_str()) == nullptr) {
        // exited_within(0) only polls, and ends the wait early for a Vim that has already quit.
        // After the deadline Vim may still run; the destructor then ends it.
        if (std::chrono::steady_clock::now() > deadline || exited_within(0)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    started_ = true;
}

VimProcess::~VimProcess() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
}

bool VimProcess::exited_within(int timeout_ms) {
    // No process counts as ended, so asking again after a seen exit still gives true.
    if (process_ == nullptr) return true;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
        return false;
    CloseHandle(process_);
    process_ = nullptr;
    return true;
}
