// Exchange files on Windows: text-mode line ends, rewriting in place, and a
// reader that has the file open meanwhile.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_api.h"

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

bool rewrite(const std::string& path, const std::string& text) {
    exchange_handle file = file_open_for_rewrite(path.c_str());
    if (file == NO_FILE) return false;
    bool written = file_replace_contents(file, text.data(), text.size());
    file_close(file);
    return written;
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
    }
    std::remove(path.c_str());
}

TEST(ExchangeFile, RewritesWhileAReaderHasTheFileOpen) {
    const std::string path = temp_path("tessel_file_shared");
    ASSERT_TRUE(rewrite(path, "first version\n"));
    std::FILE* reader = std::fopen(path.c_str(), "r");
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(rewrite(path, "2\n"));
    std::fclose(reader);
    EXPECT_EQ(bytes_of(path), "2\r\n");
    std::remove(path.c_str());
}

TEST(ExchangeFile, AMissingFolderCannotBeOpened) {
    EXPECT_EQ(file_open_for_rewrite(temp_path("no_such_folder\\file").c_str()), NO_FILE);
}

}  // namespace
