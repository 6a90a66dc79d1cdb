// The Vim client's round trip against a real vim.exe beside that of a bare
// WM_COPYDATA client (vim_bare_client.exe), alternately in one run.
//
//   vim_roundtrip_bench BARE_CLIENT_EXE
//
// Starts TESSEL_VIM_EXE as a server and prints, per run, the mean round trip
// in microseconds: "run CLIENT BARE"; then "rawdata BARE_RAWDATA BARE" for
// the bare client announcing "RAWDATA" against "utf-8".
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/cpp/vimremote/vim_process.h"
#include "vimremote/vimremote.h"

static double client_round_trip(const std::string& name, int count) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        char* result = nullptr;
        if (serverSendToVim(name.c_str(), "1+1", &result) != 0) std::exit(1);
        std::free(result);
    }
    std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / count;
}

static double bare_round_trip(const std::string& bare, const std::string& name,
                              int count, const char* encoding) {
    std::string line = "\"" + bare + "\" " + name + " " + std::to_string(count) +
                       " " + encoding;
    std::FILE* out = _popen(line.c_str(), "r");
    double micros = -1;
    if (out == nullptr || std::fscanf(out, "%lf", &micros) != 1) std::exit(1);
    _pclose(out);
    return micros;
}

int main(int argc, char** argv) {
    if (argc < 2 || vim_program().empty()) return 2;
    std::string name = "TESSEL-BENCH-" + std::to_string(GetCurrentProcessId());
    vimremote_init();
    VimProcess vim(vim_program(), name);
    if (!vim.started()) return 1;
    const int count = 1000;
    client_round_trip(name, 200);
    for (int run = 0; run < 7; ++run) {
        double client = client_round_trip(name, count);
        double bare = bare_round_trip(argv[1], name, count, "utf-8");
        std::printf("run %.3f %.3f\n", client, bare);
    }
    double rawdata = bare_round_trip(argv[1], name, 100, "RAWDATA");
    std::printf("rawdata %.3f %.3f\n", rawdata,
                bare_round_trip(argv[1], name, count, "utf-8"));
    serverSendToVim(name.c_str(), "execute('qa!')", nullptr);
    vim.exited_within(5000);
    return 0;
}
