// One exchange file being rewritten: its temporary is made first (so a file
// that cannot be written is known before any work is done), its text
// gathered in memory and written whole when committed, by a rename over the
// file. A temporary not committed is removed.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_api.h"

class ExchangeFile {
public:
    explicit ExchangeFile(const char* path, LineEnds ends = LineEnds::text);
    ~ExchangeFile();
    ExchangeFile(const ExchangeFile&) = delete;
    ExchangeFile& operator=(const ExchangeFile&) = delete;

    bool is_open() const { return replacement_.file != NO_FILE; }
    void append(const char* text);
    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The gathered text, for writers that append to it directly.
    std::string& text() { return text_; }
    // Writes the gathered text as the file's whole content.
    bool commit();

private:
    std::string path_;
    LineEnds ends_;
    FileReplacement replacement_;
    std::string text_;
};

// Prints "Error: Could not write to '<path>'. [tessel]".
void tessel_report_unwritable(const char* path);
