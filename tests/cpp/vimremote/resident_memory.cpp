/*
 * Reads how many bytes of the calling process are resident, from the system's process counters,
 * and gives 0 when they cannot be read.
 */
#include "resident_memory.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>

std::size_t resident_bytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}
#else
#include <unistd.h>

#include <cstdio>

// The second field of /proc/self/statm: resident pages.
std::size_t resident_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    // Pages times page size: 2500 pages of 4096 bytes make 10240000.
    return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif
