// Exchange files on Windows: text-mode line ends, replacement by rename, a
// reader that has the file open meanwhile, and the evaluation reply file
// kept open while it is still the one at its path.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/file_api.h"
#include "core/tessel_version.h"

namespace {

// The temporary folder, without its final backslash, opened as an exchange
// directory.
std::string temp_folder() {
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    return std::string(folder, length > 0 ? length - 1 : 0);
}

std::string temp_path(const char* name) { return temp_folder() + "\\" + name; }

struct TempDirectory {
    ExchangeDirectory dir;
    TempDirectory() { file_open_directory(temp_folder().c_str(), dir); }
    ~TempDirectory() { file_close_directory(dir); }
};

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Rewrites the file `name` of the temporary folder.
bool rewrite(const char* name, const std::string& text, LineEnds ends = LineEnds::text) {
    TempDirectory temp;
    FileReplacement replacement = file_begin_replacement(temp.dir, name);
    return file_finish_replacement(replacement, text.data(), text.size(), ends);
}

TEST(ExchangeFile, WritesLineFeedsAsTextModeDoesAndCutsToLength) {
    const char* name = "tessel_file_test";
    const std::string path = temp_path(name);
    struct Case { std::string text; std::string bytes; };
    const Case cases[] = {
        {"tessel is running\n" TESSEL_EDITOR_VERSION "\nabc\n",
         "tessel is running\r\n" TESSEL_EDITOR_VERSION "\r\nabc\r\n"},
        {"one line", "one line"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb", "a\r\r\nb"},
        {std::string("z\0z\n", 4), std::string("z\0z\r\n", 5)},
        {"", ""},
        {"short\n", "short\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rewrite(name, c.text));
        EXPECT_EQ(bytes_of(path), c.bytes);
        ASSERT_TRUE(rewrite(name, c.text, LineEnds::as_given));
        EXPECT_EQ(bytes_of(path), c.text);
    }
    std::remove(path.c_str());
}

// A reader that holds the file keeps the rename from replacing it until it
// lets go; the rewrite waits that long and then succeeds.
TEST(ExchangeFile, RewritesOnceAReaderThatHasTheFileOpenLetsGo) {
    const char* name = "tessel_file_shared";
    const std::string path = temp_path(name);
    ASSERT_TRUE(rewrite(name, "first version\n"));
    std::FILE* reader = std::fopen(path.c_str(), "r");
    ASSERT_NE(reader, nullptr);
    std::thread closer([reader] {
        Sleep(50);
        std::fclose(reader);
    });
    EXPECT_TRUE(rewrite(name, "2\n"));
    closer.join();
    EXPECT_EQ(bytes_of(path), "2\r\n");
    std::remove(path.c_str());
}

TEST(ExchangeFile, AMissingFolderOrAFileIsNoDirectoryAndGivesNoTemporary) {
    ExchangeDirectory missing;
    EXPECT_EQ(file_open_directory(temp_path("no_such_folder").c_str(), missing).fault,
              DirectoryFault::missing);
    EXPECT_EQ(file_begin_replacement(missing, "file").file, NO_FILE);
    ASSERT_TRUE(rewrite("tessel_plain_file", "x"));
    ExchangeDirectory file;
    DirectoryCheck check = file_open_directory(temp_path("tessel_plain_file").c_str(), file);
    EXPECT_EQ(check.fault, DirectoryFault::not_a_directory);
    EXPECT_TRUE(check.itself);
    EXPECT_EQ(file_begin_replacement(file, "file").file, NO_FILE);
    std::remove(temp_path("tessel_plain_file").c_str());
}

TEST(ExchangeFile, TheReplyFileIsKnownUntilAnotherFileTakesItsName) {
    const char* name = "tessel_reply_test";
    const std::string path = temp_path(name);
    TempDirectory temp;
    exchange_handle reply = file_create_private(temp.dir, name);
    ASSERT_NE(reply, NO_FILE);
    EXPECT_TRUE(file_replace_contents(reply, "42\n", 3));
    EXPECT_TRUE(file_is_at_path(reply, temp.dir, name));
    EXPECT_EQ(bytes_of(path), "42\r\n");
    // Another file put in its place: the reply file renamed away first.
    const std::string away = path + ".away";
    ASSERT_TRUE(MoveFileExA(path.c_str(), away.c_str(), MOVEFILE_REPLACE_EXISTING));
    ASSERT_TRUE(rewrite(name, "other\n"));
    EXPECT_FALSE(file_is_at_path(reply, temp.dir, name));
    file_close(reply);
    EXPECT_EQ(bytes_of(away), "42\r\n");
    EXPECT_EQ(bytes_of(path), "other\r\n");
    std::remove(path.c_str());
    std::remove(away.c_str());
}

}  // namespace
