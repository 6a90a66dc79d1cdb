// One exchange file being rewritten: opened first (so a file that cannot be
// opened is known before any work is done), its text gathered in memory and
// written whole when committed. The file is closed on every path.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_api.h"

class ExchangeFile {
public:
    explicit ExchangeFile(const char* path);
    ~ExchangeFile();
    ExchangeFile(const ExchangeFile&) = delete;
    ExchangeFile& operator=(const ExchangeFile&) = delete;

    bool is_open() const { return file_ != NO_FILE; }
    void append(const char* text);
    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The gathered text, for writers that append to it directly.
    std::string& text() { return text_; }
    // Writes the gathered text as the file's whole content.
    bool commit();

private:
    exchange_handle file_;
    std::string text_;
};

// Prints "Error: Could not write to '<path>'. [tessel]".
void tessel_report_unwritable(const char* path);
