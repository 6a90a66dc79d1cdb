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

std::string temp_path(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + name;
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool rewrite(const std::string& path, const std::string& text,
             LineEnds ends = LineEnds::text) {
    FileReplacement replacement = file_begin_replacement(path.c_str());
    return file_finish_replacement(replacement, path.c_str(), text.data(), text.size(), ends);
}

TEST(ExchangeFile, WritesLineFeedsAsTextModeDoesAndCutsToLength) {
    const std::string path = temp_path("tessel_file_test");
    struct Case { std::string text; std::string bytes; };
    const Case cases[] = {
        {"tessel is running\n" TESSEL_PACKAGE_VERSION "\nabc\n",
         "tessel is running\r\n" TESSEL_PACKAGE_VERSION "\r\nabc\r\n"},
        {"one line", "one line"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb", "a\r\r\nb"},
        {std::string("z\0z\n", 4), std::string("z\0z\r\n", 5)},
        {"", ""},
        {"short\n", "short\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rewrite(path, c.text));
        EXPECT_EQ(bytes_of(path), c.bytes);
        ASSERT_TRUE(rewrite(path, c.text, LineEnds::as_given));
        EXPECT_EQ(bytes_of(path), c.text);
    }
    std::remove(path.c_str());
}

// A reader that holds the file keeps the rename from replacing it until it
// lets go; the rewrite waits that long and then succeeds.
TEST(ExchangeFile, RewritesOnceAReaderThatHasTheFileOpenLetsGo) {
    const std::string path = temp_path("tessel_file_shared");
    ASSERT_TRUE(rewrite(path, "first version\n"));
    std::FILE* reader = std::fopen(path.c_str(), "r");
    ASSERT_NE(reader, nullptr);
    std::thread closer([reader] {
        Sleep(50);
        std::fclose(reader);
    });
    EXPECT_TRUE(rewrite(path, "2\n"));
    closer.join();
    EXPECT_EQ(bytes_of(path), "2\r\n");
    std::remove(path.c_str());
}

TEST(ExchangeFile, AMissingFolderGivesNoTemporary) {
    EXPECT_EQ(file_begin_replacement(temp_path("no_such_folder\\file").c_str()).file, NO_FILE);
}

TEST(ExchangeFile, TheReplyFileIsKnownUntilAnotherFileTakesItsName) {
    const std::string path = temp_path("tessel_reply_test");
    exchange_handle reply = file_create_private(path.c_str());
    ASSERT_NE(reply, NO_FILE);
    EXPECT_TRUE(file_replace_contents(reply, "42\n", 3));
    EXPECT_TRUE(file_is_at_path(reply, path.c_str()));
    EXPECT_EQ(bytes_of(path), "42\r\n");
    // Another file put in its place: the reply file renamed away first.
    const std::string away = path + ".away";
    ASSERT_TRUE(MoveFileExA(path.c_str(), away.c_str(), MOVEFILE_REPLACE_EXISTING));
    ASSERT_TRUE(rewrite(path, "other\n"));
    EXPECT_FALSE(file_is_at_path(reply, path.c_str()));
    file_close(reply);
    EXPECT_EQ(bytes_of(away), "42\r\n");
    EXPECT_EQ(bytes_of(path), "other\r\n");
    std::remove(path.c_str());
    std::remove(away.c_str());
}

}  // namespace
