// Shared by the remote client's tests: a fixture that owns the message
// window, owned result texts and unique server names.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vimremote/reply_queue.h"
#include "vimremote/vimremote.h"

class RemoteClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vimremote_init(), 0);
        ASSERT_NE(message_window, nullptr);
    }
    void TearDown() override { vimremote_uninit(); }
};

// A text handed out by the client, released with free().
struct OwnedText {
    char* text = nullptr;
    ~OwnedText() { std::free(text); }
};

// A server name no other test uses.
inline std::string unique_name(const std::string& stem) {
    static int serial = 0;
    return stem + "-" + std::to_string(++serial);
}

// For one scope, `server` is a server the library sent a request to that is
// still open: the message window keeps its replies and its answers.
class OpenRequest {
public:
    explicit OpenRequest(window_handle server) : server_(server) {
        reply_note_server(server);
        reply_request_open(server);
    }
    ~OpenRequest() { reply_request_close(server_); }
    OpenRequest(const OpenRequest&) = delete;
    OpenRequest& operator=(const OpenRequest&) = delete;

private:
    window_handle server_;
};
