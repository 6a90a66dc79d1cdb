#include "jobs/reply_file.h"

#include <string>

#include "core/exchange_file.h"
#include "core/main_thread.h"
#include "platform/file_api.h"

namespace {

struct ReplyFile {
    std::string path;
    exchange_handle handle = NO_FILE;
};

ReplyFile& reply_file() {
    static ReplyFile file;
    return file;
}

}  // namespace

bool tessel_reply_file_ready(const char* path) {
    TESSEL_MAIN_THREAD_ONLY();
    ReplyFile& file = reply_file();
    ExchangePlace place(path);
    if (place.directory() == nullptr) return false;
    if (file.handle != NO_FILE && file.path == path &&
        file_is_at_path(file.handle, *place.directory(), place.name()))
        return true;
    tessel_reply_file_close();
    file.path = path;
    file.handle = file_create_private(*place.directory(), place.name());
    if (file.handle == NO_FILE && place.reopen())
        file.handle = file_create_private(*place.directory(), place.name());
    return file.handle != NO_FILE;
}

bool tessel_reply_file_write(const char* text, std::size_t length) {
    TESSEL_MAIN_THREAD_ONLY();
    ReplyFile& file = reply_file();
    if (file.handle != NO_FILE) return file_replace_contents(file.handle, text, length);
    // Stop closed it while the evaluation ran.
    ExchangeFile once(file.path.c_str());
    once.text().assign(text, length);
    return once.commit();
}

void tessel_reply_file_close() {
    TESSEL_MAIN_THREAD_ONLY();
    ReplyFile& file = reply_file();
    file_close(file.handle);
    file.handle = NO_FILE;
}
