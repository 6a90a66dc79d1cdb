// Message kinds of Vim's client-server protocol on Windows: the dwData of
// each WM_COPYDATA message.
#pragma once

enum RemoteKind : unsigned {
    REMOTE_IGNORED = 0,
    REMOTE_REPLY = 1,
    REMOTE_REQUEST = 10,
    REMOTE_RESULT = 11,
    REMOTE_ERROR = 12,
    REMOTE_ENCODING = 20,
};

// The class of every Vim server window and of the library's own window.
constexpr const char* VIM_CLASS_NAME = "VIM_MESSAGES";
