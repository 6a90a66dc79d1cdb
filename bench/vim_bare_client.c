/* The reference for the Vim client's round trip: a bare WM_COPYDATA client
 * that does only the exchange itself. It finds the server window once, then
 * for each round trip announces its encoding, sends the request and takes
 * the result that Vim sends back during that send.
 *
 *   vim_bare_client NAME COUNT [ENCODING]
 *
 * prints the mean round trip in microseconds. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static volatile LONG results = 0;

static LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const COPYDATASTRUCT* copy = (const COPYDATASTRUCT*)lparam;
        if (copy->dwData == 11) results += 1;
        return 1;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

static LRESULT send_text(HWND to, HWND from, ULONG_PTR kind, const char* text) {
    COPYDATASTRUCT copy;
    copy.dwData = kind;
    copy.cbData = (DWORD)strlen(text) + 1;
    copy.lpData = (void*)text;
    return SendMessageA(to, WM_COPYDATA, (WPARAM)from, (LPARAM)&copy);
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int count = atoi(argv[2]);
    const char* encoding = argc > 3 ? argv[3] : "utf-8";
    WNDCLASSA window_class;
    memset(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = on_message;
    window_class.hInstance = GetModuleHandleA(NULL);
    window_class.lpszClassName = "BareClient";
    RegisterClassA(&window_class);
    HWND self = CreateWindowExA(0, "BareClient", "", 0, 0, 0, 10, 10, NULL, NULL,
                                window_class.hInstance, NULL);
    HWND server = FindWindowA("VIM_MESSAGES", argv[1]);
    if (self == NULL || server == NULL) return 1;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) {
        send_text(server, self, 20, encoding);
        send_text(server, self, 10, "1+1");
    }
    QueryPerformanceCounter(&end);
    if (results != count) return 1;
    printf("%.3f\n", 1e6 * (double)(end.QuadPart - start.QuadPart) /
                         (double)frequency.QuadPart / count);
    return 0;
}
