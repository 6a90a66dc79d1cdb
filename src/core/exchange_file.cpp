/*
 * Gathers a file's text in memory between two platform steps: the constructor begins a replacement
 * and commit() finishes it with the whole text. Appending alone writes nothing to disk.
 */
#include "core/exchange_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/console.h"

ExchangeFile::ExchangeFile(const char* path, LineEnds ends)
    : path_(path), ends_(ends), replacement_(file_begin_replacement(path)) {}

// Runs after a commit() as well as without one.
ExchangeFile::~ExchangeFile() { file_abandon_replacement(replacement_); }

void ExchangeFile::append(const char* text) { text_.append(text); }

void ExchangeFile::appendf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    // Up to 511 bytes fit here beside the terminating zero; longer text is formatted again,
    // straight into `text_`.
    if (static_cast<std::size_t>(n) < sizeof small) {
        text_.append(small, n);
        return;
    }
    std::size_t start = text_.size();
    text_.resize(start + n + 1);
    // The first pass used up `args`, so it is started afresh.
    va_start(args, format);
    std::vsnprintf(&text_[start], n + 1, format, args);
    va_end(args);
    text_.resize(start + n);
}

bool ExchangeFile::commit() {
    return file_finish_replacement(replacement_, path_.c_str(), text_.data(), text_.size(),
                                   ends_);
}

void tessel_report_unwritable(const char* path) {
    tessel_print_error("Error: Could not write to '%s'. [tessel]\n", path);
}
