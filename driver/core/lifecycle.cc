#include "core/lifecycle.h"

#include <cstring>

#include "core/debug_print.h"
#include "platform/file_search.h"
#include "core/host_directory.h"
#include "core/link_registry.h"
#include "core/media_library.h"
#include "core/plc_table.h"
#include "quintrel/quintrel.h"
#include "platform/socket.h"
#include "core/trace.h"

namespace quintrel {
namespace {

constexpr char kDriverName[] = "QORLAN";
static_assert(sizeof kDriverName == 7);

DriverLifecycle TheLifecycle;

}  // namespace

DriverLifecycle::DriverLifecycle()
    : DriverLifecycle(SocketSystem{&platform::StartSocketSystem, &platform::StopSocketSystem,
                                   &platform::LastSocketError}) {}

int DriverLifecycle::Open(const std::string& hostDirectory, int& mediaNumber, char* driverName,
                          int& third, int& fourth, int& fifth) {
  ReadTraceLevel();
  std::memcpy(driverName, kDriverName, sizeof kDriverName);
  third = 1024;
  fourth = 1024;
  fifth = 128;

  if (!LoadPlcTable(hostDirectory, PlcTable)) {
    DebugPrint("QORLAN: PLC table not found");
    return 1;
  }

  mediaNumber = -1;
  const std::vector<std::string> candidates = platform::FindFiles(hostDirectory, kMediaFilePattern);
  if (candidates.empty()) return 1;
  for (const std::string& name : candidates) {
    if (IsMediaLibrary(name, hostDirectory, mediaNumber)) break;
  }
  // A library named "Media-1.dll" would carry the number -1 too and is reported as missing, as
  // hosts have always seen it.
  if (mediaNumber == -1) {
    DebugPrint("QORLAN: media dll not found\n");
    return 1;
  }

  if (!sockets_.start()) {
    DebugPrint("QORLAN: Can't init socket system, error code=%d\n", sockets_.lastError());
    return 1;
  }
  ++socketStarts_;
  return 0;
}

int DriverLifecycle::Close() {
  DestroyAllLinks();
  // Each Open_yyy that got this far started the socket system once; stop exactly those, so a
  // Close_yyy after a failed start-up leaves the platform's count alone.
  for (; socketStarts_ > 0; --socketStarts_) sockets_.stop();
  return 0;
}

}  // namespace quintrel

int Open_yyy(int& mediaNumber, char* driverName, int& third, int& fourth, int& fifth) {
  return quintrel::TheLifecycle.Open(quintrel::HostDirectory(), mediaNumber, driverName, third,
                                     fourth, fifth);
}

int Close_yyy(void) { return quintrel::TheLifecycle.Close(); }
