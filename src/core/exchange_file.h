// The exchange directory and its files. Start opens the link's exchange
// directory once (tessel_exchange_open): every file of the link that lies in
// it is then written through that open directory, never through its path
// again. A file elsewhere (a completion list that R writes without a running
// link) gets its directory opened for it, with the same checks.
//
// ExchangeFile: one exchange file being rewritten. Its temporary is made
// first (so a file that cannot be written is known before any work is
// done), its text gathered in memory and written whole when committed, by a
// rename over the file. A temporary not committed is removed.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_api.h"

// Start: opens the link's exchange directory at `path` and removes the
// temporaries that ended processes left there. A fault other than `missing`
// keeps the link from starting; a missing directory is looked for again at
// each write. Stop: closes it. Main thread only.
DirectoryCheck tessel_exchange_open(const std::string& path);
void tessel_exchange_close();

// What a check found, in words: "is a symbolic link ..." or "goes through
// ...", to follow the directory's path; empty when it found no fault.
std::string tessel_directory_fault(const DirectoryCheck& check);

// Where a file given by its path goes: its directory (the link's, or one
// opened for it) and its name there. Main thread only.
class ExchangePlace {
public:
    explicit ExchangePlace(const char* path);
    ~ExchangePlace();
    ExchangePlace(const ExchangePlace&) = delete;
    ExchangePlace& operator=(const ExchangePlace&) = delete;

    // Null when the directory cannot be used.
    const ExchangeDirectory* directory() const { return directory_; }
    const char* name() const { return name_.c_str(); }
    // After a write in the link's directory failed: when that directory was
    // removed since it was opened, opens it anew at its path (with the same
    // checks; it may have been made again) and returns true.
    bool reopen();

private:
    ExchangeDirectory own_;
    const ExchangeDirectory* directory_ = nullptr;
    bool linked_ = false;
    std::string name_;
};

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
    ExchangePlace place_;
    LineEnds ends_;
    FileReplacement replacement_;
    std::string text_;
};

// Prints "Error: Could not write to '<path>'. [tessel]"; at attach, the
// same as a warning for R to raise (core/console.h).
void tessel_report_unwritable(const char* path);
void tessel_note_unwritable(const char* path);
