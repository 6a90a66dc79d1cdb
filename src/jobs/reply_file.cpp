#include "jobs/reply_file.h"

#include "core/exchange_file.h"
#include "core/main_thread.h"

bool tessel_reply_file_current(const ReplyFile& file, const char* path) {
    TESSEL_MAIN_THREAD_ONLY();
    if (file.handle == NO_FILE || file.path != path) return false;
    ExchangePlace place(path);
    return place.directory() != nullptr &&
           file_is_at_path(file.handle, *place.directory(), place.name());
}

bool tessel_reply_file_make(ReplyFile& file, const char* path) {
    TESSEL_MAIN_THREAD_ONLY();
    ExchangePlace place(path);
    if (place.directory() == nullptr) return false;
    tessel_reply_file_close(file);
    file.path = path;
    file.handle = file_create_private(*place.directory(), place.name());
    if (file.handle == NO_FILE && place.reopen())
        file.handle = file_create_private(*place.directory(), place.name());
    return file.handle != NO_FILE;
}

bool tessel_reply_file_write(const ReplyFile& file, const char* text, std::size_t length) {
    TESSEL_MAIN_THREAD_ONLY();
    if (file.handle != NO_FILE) return file_replace_contents(file.handle, text, length);
    // Stop closed it while the evaluation ran.
    ExchangeFile once(file.path.c_str());
    once.text().assign(text, length);
    return once.commit();
}

void tessel_reply_file_close(ReplyFile& file) {
    TESSEL_MAIN_THREAD_ONLY();
    file_close(file.handle);
    file.handle = NO_FILE;
}
