/*
 * Helpers both platforms' process code and the tests share: unique temporary names, a poll for a
 * file's appearance, and a reader of log lines. The StandinProcess constructors use the poll to
 * learn that their server is up.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "standin_process.h"

std::string temp_path(const std::string& stem) {
    static std::atomic<int> serial{0};
    // The serial separates calls within one clock tick; the clock count tells runs apart.
    auto name = stem + "-" + std::to_string(serial.fetch_add(1)) + "-" +
                std::to_string(std::chrono::steady_clock::now()
                                   .time_since_epoch()
                                   .count());
    return (std::filesystem::temp_directory_path() / name).string();
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool wait_for_file(const std::string& path, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_ms);
    // Existence is tested before the deadline, so a zero timeout still finds a present file.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
