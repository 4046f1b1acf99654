// window-remote: drives the windows of another Windows program from outside, for tests and
// screenshots of Velmora under Wine. It finds a visible top-level window by its caption and posts
// or sends it the messages a user's clicks and keys would cause, so that the program under test
// runs its own code paths unchanged. With --exe it looks only at the windows of processes started
// from that executable file, so that several programs with the same captions can run side by
// side (every Wine program of one prefix shares one desktop).
//
//   window-remote [--exe PATH] VERB CAPTION [ARGS]
//   window-remote wait CAPTION [MS]          wait until the window exists; prints "x y width height"
//   window-remote gone CAPTION [MS]          wait until no such window is left
//   window-remote click CAPTION ID           post a button click of control ID
//   window-remote syscommand CAPTION ID      post a system menu command
//   window-remote close CAPTION              post WM_CLOSE (the close box)
//   window-remote settext CAPTION ID TEXT    set the text of control ID
//   window-remote setip CAPTION ID A.B.C.D   set an IP address control
//   window-remote select CAPTION ID INDEX    select entry INDEX of a combo box
//   window-remote key CAPTION ID VK          post a key press (virtual-key code) to control ID
//   window-remote text CAPTION ID            print the text of control ID (65535: a message box's)
//
// Exit status 0 on success, 1 when the window or control is not there (in time), 2 for usage.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kDefaultWaitMs = 20000;
constexpr UINT kSendTimeoutMs = 5000;

// Empty for any process.
std::string wantedExe;

// Lower case with backslashes, so that two spellings of one path compare equal.
std::string Normalized(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

bool FromWantedExe(HWND window) {
  if (wantedExe.empty()) return true;
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  char path[MAX_PATH];
  DWORD length = MAX_PATH;
  const bool named = ::QueryFullProcessImageNameA(process, 0, path, &length) != 0;
  ::CloseHandle(process);
  return named && Normalized(std::string(path, length)) == wantedExe;
}

struct Search {
  const char* caption;
  HWND found;
};

BOOL CALLBACK MatchCaption(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  char caption[256];
  if (::IsWindowVisible(window) && ::GetWindowTextA(window, caption, sizeof caption) > 0 &&
      std::strcmp(caption, search->caption) == 0 && FromWantedExe(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindByCaption(const char* caption) {
  Search search{caption, nullptr};
  ::EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitFor(const char* caption, DWORD waitMs) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (HWND window = FindByCaption(caption)) return window;
    if (::GetTickCount() - start >= waitMs) return nullptr;
    ::Sleep(50);
  }
}

int Usage() {
  std::fputs("usage: window-remote [--exe PATH] "
             "wait|gone|click|syscommand|close|settext|setip|select|key|text CAPTION [ARGS]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--exe") == 0) {
    wantedExe = Normalized(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) return Usage();
  const std::string verb = argv[1];
  const char* caption = argv[2];
  const DWORD waitMs = (verb == "wait" || verb == "gone") && argc > 3
                           ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10))
                           : kDefaultWaitMs;
  if (verb == "gone") {
    const DWORD start = ::GetTickCount();
    while (FindByCaption(caption) != nullptr) {
      if (::GetTickCount() - start >= waitMs) return 1;
      ::Sleep(50);
    }
    return 0;
  }
  const HWND window = WaitFor(caption, waitMs);
  if (window == nullptr) {
    std::fprintf(stderr, "window-remote: no window \"%s\"\n", caption);
    return 1;
  }
  if (verb == "wait") {
    RECT rect;
    ::GetWindowRect(window, &rect);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top);
    return 0;
  }
  if (verb == "close") return ::PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (argc < 4) return Usage();
  const int id = std::atoi(argv[3]);
  if (verb == "syscommand") return ::PostMessageA(window, WM_SYSCOMMAND, id, 0) ? 0 : 1;
  const HWND control = ::GetDlgItem(window, id);
  if (control == nullptr) {
    std::fprintf(stderr, "window-remote: \"%s\" has no control %d\n", caption, id);
    return 1;
  }
  // A click is posted: it may open a modal dialog, and a sent message would wait for that to end.
  if (verb == "click") {
    return ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(control))
               ? 0
               : 1;
  }
  DWORD_PTR result = 0;
  if (verb == "text") {
    char text[1024] = {};
    if (!::SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                               SMTO_ABORTIFHUNG, kSendTimeoutMs, &result)) {
      return 1;
    }
    std::printf("%s\n", text);
    return 0;
  }
  if (argc < 5) return Usage();
  auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageTimeoutA(control, message, wParam, lParam, SMTO_ABORTIFHUNG,
                                 kSendTimeoutMs, &result) != 0;
  };
  if (verb == "settext") return send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4])) ? 0 : 1;
  if (verb == "setip") {
    unsigned a, b, c, d;
    if (std::sscanf(argv[4], "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return Usage();
    return send(IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d)) ? 0 : 1;
  }
  if (verb == "select") return send(CB_SETCURSEL, std::atoi(argv[4]), 0) ? 0 : 1;
  if (verb == "key") {
    const WPARAM key = static_cast<WPARAM>(std::strtoul(argv[4], nullptr, 0));
    ::SetForegroundWindow(window);
    const bool down = ::PostMessageA(control, WM_KEYDOWN, key, 1);
    const bool up = ::PostMessageA(control, WM_KEYUP, key, 0xC0000001);
    return down && up ? 0 : 1;
  }
  return Usage();
}
