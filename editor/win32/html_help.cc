#include "html_help.h"

namespace velmora {
namespace {

constexpr UINT kDisplayTopic = 0x0000;  // HH_DISPLAY_TOPIC
using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);

HtmlHelpFunction LoadHtmlHelp() {
  const HMODULE engine = ::LoadLibraryA("hhctrl.ocx");
  if (engine == nullptr) return nullptr;
  // The engine stays loaded for the rest of the process, as its help windows need it.
  return reinterpret_cast<HtmlHelpFunction>(
      reinterpret_cast<void*>(::GetProcAddress(engine, "HtmlHelpA")));
}

}  // namespace

bool DisplayHelpTopic(HWND owner, const std::string& topic) {
  static const HtmlHelpFunction htmlHelp = LoadHtmlHelp();
  if (htmlHelp == nullptr) return false;
  return htmlHelp(owner, topic.c_str(), kDisplayTopic, 0) != nullptr;
}

}  // namespace velmora
