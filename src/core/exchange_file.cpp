#include "core/exchange_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/main_thread.h"

namespace {

// The link's exchange directory, from Start to Stop, and its path; the path
// stays while the directory is missing, to be opened once it is there. One
// for the process: every writer of an exchange file goes through it, R's
// own through .Call entries (the completion lists) as well as the link's.
struct LinkDirectory {
    std::string path;
    ExchangeDirectory open;
};

LinkDirectory& link_directory() {
    static LinkDirectory* directory = new LinkDirectory;
    return *directory;
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char* format, ...) {
    char text[1200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

DirectoryCheck tessel_exchange_open(const std::string& path) {
    TESSEL_MAIN_THREAD_ONLY();
    LinkDirectory& linked = link_directory();
    DirectoryCheck check = file_open_directory(path.c_str(), linked.open);
    bool usable = check.fault == DirectoryFault::none || check.fault == DirectoryFault::missing;
    linked.path = usable ? path : "";
    file_remove_stale_temporaries(linked.open);
    return check;
}

void tessel_exchange_close() {
    TESSEL_MAIN_THREAD_ONLY();
    file_close_directory(link_directory().open);
    link_directory().path.clear();
}

std::string tessel_directory_fault(const DirectoryCheck& check) {
    const char* where = check.where.c_str();
    switch (check.fault) {
    case DirectoryFault::none:
    case DirectoryFault::missing:
        return "";
    case DirectoryFault::not_a_directory:
        return check.itself ? "is a file, not a directory"
                            : formatted("goes through '%s', which is a file, not a directory", where);
    case DirectoryFault::symlink:
        return check.itself
                   ? "is a symbolic link, which its owner can point elsewhere"
                   : formatted("goes through the symbolic link '%s', which its owner can point "
                               "elsewhere", where);
    case DirectoryFault::foreign:
        return check.itself ? formatted("belongs to another user (uid %ld)", check.owner)
                            : formatted("goes through '%s', a directory of another user (uid "
                                        "%ld), who can move what it holds", where, check.owner);
    case DirectoryFault::open_to_others:
        return formatted("goes through '%s', in which others may write and so move what it holds",
                         where);
    }
    return "";
}

ExchangePlace::ExchangePlace(const char* path) {
    TESSEL_MAIN_THREAD_ONLY();
    std::string dir;
    file_split_path(path, dir, name_);
    LinkDirectory& linked = link_directory();
    if (linked.path.empty() || dir != linked.path) {
        if (file_open_directory(dir.c_str(), own_).fault == DirectoryFault::none) directory_ = &own_;
        return;
    }
    linked_ = true;
    // Missing at Start: looked for again.
    if (linked.open.handle == NO_FILE) file_open_directory(dir.c_str(), linked.open);
    if (linked.open.handle != NO_FILE) directory_ = &linked.open;
}

bool ExchangePlace::reopen() {
    LinkDirectory& linked = link_directory();
    if (!linked_ || linked.open.handle == NO_FILE || !file_directory_removed(linked.open))
        return false;
    file_open_directory(linked.path.c_str(), linked.open);
    directory_ = linked.open.handle != NO_FILE ? &linked.open : nullptr;
    return directory_ != nullptr;
}

ExchangePlace::~ExchangePlace() { file_close_directory(own_); }

ExchangeFile::ExchangeFile(const char* path, LineEnds ends) : place_(path), ends_(ends) {
    if (place_.directory() != nullptr)
        replacement_ = file_begin_replacement(*place_.directory(), place_.name());
    if (replacement_.file == NO_FILE && place_.reopen())
        replacement_ = file_begin_replacement(*place_.directory(), place_.name());
}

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
    return file_finish_replacement(replacement_, text_.data(), text_.size(), ends_);
}

namespace {
constexpr const char* UNWRITABLE = "Error: Could not write to '%s'. [tessel]\n";
}

void tessel_report_unwritable(const char* path) { tessel_print_error(UNWRITABLE, path); }

void tessel_note_unwritable(const char* path) {
    tessel_attach_note(AttachNote::warning, UNWRITABLE, path);
}
