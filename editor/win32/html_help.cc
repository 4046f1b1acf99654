/*
 * Finds the help file for a topic and hands it to the HTML Help engine. DisplayHelpTopic loads the
 * engine on its first call, lets HelpTopicBesideProgram turn a bare file name into a full path
 * where such a file exists, and reports whether a window came up.
 */
#include "win32/html_help.h"

#include "win32/plc_editor_app.h"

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

bool IsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// With the program at "C:\v\v.exe", "x.chm::/p.htm" becomes "C:\v\x.chm::/p.htm" if C:\v\x.chm is
// a file; otherwise the topic comes back unchanged.
std::string HelpTopicBesideProgram(const std::string& topic, const std::string& programPath) {
  const std::size_t separator = topic.find("::");
  // Without "::" separator is npos, and substr then takes the whole topic.
  const std::string file = topic.substr(0, separator);
  const bool relative = !file.empty() && file.find_first_of("\\/:") == std::string::npos;
  const std::size_t slash = programPath.find_last_of("\\/");
  if (!relative || slash == std::string::npos) return topic;
  const std::string beside = programPath.substr(0, slash + 1) + file;
  if (!IsFile(beside)) return topic;
  return separator == std::string::npos ? beside : beside + topic.substr(separator);
}

bool DisplayHelpTopic(HWND owner, const std::string& topic) {
  // Initialised once, so a failed load is remembered too and not tried again in this run.
  static const HtmlHelpFunction htmlHelp = LoadHtmlHelp();
  if (htmlHelp == nullptr) return false;
  const std::string located = HelpTopicBesideProgram(topic, ProgramPath());
  return htmlHelp(owner, located.c_str(), kDisplayTopic, 0) != nullptr;
}

}  // namespace velmora
