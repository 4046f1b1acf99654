// quintrel-poll: reads and writes controller channels through the driver, once or watching.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "channel_address.h"
#include "driver_library.h"
#include "table_file/plc_table_file.h"
#include "poller.h"

namespace {

constexpr int kExitFailedTransaction = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNoDriver = 3;

const char* const kUsage = R"(usage: quintrel-poll [OPTIONS] CHANNEL|CHANNEL=VALUE ...

Reads each CHANNEL and writes each CHANNEL=VALUE through the driver, as a host does.
Writes go first, in the order given; then every channel read is polled.

CHANNEL is DEVICE:FILE:ELEMENT in the controllers' notation with the device number
of the device table in front:
  1:N7:10  1:F8:2  1:B3:4  1:S2:1  1:I1:0  1:O0:0        words and floats
  1:T4:0.ACC  1:T4:0.PRE  1:C5:3.ACC  1:C5:3.PRE         timer and counter words
  1:R6:0.LEN  1:R6:0.POS                                 control words
  1:T4:0  1:C5:3  1:R6:0                                 status word of the element
  1:T4:0.EN .TT .DN   1:C5:3.CU .CD .DN .OV .UN          status bits
  1:R6:0.EN .EU .DN .EM .ER .UL .IN .FD
  1:B3:4/5  1:N7:0/15  1:B3/69                            a bit of a word
Channels of one element share one transaction. Bits are read by reading the word;
they cannot be written (the driver writes whole words only).

Options:
  --driver PATH    the driver library to load (default: libquintrel.so beside this
                   program, else the one of the build tree this program came from)
  --watch          poll repeatedly, printing values as they change and, per poll,
                   each device's good and failed transactions and their latency
  --interval MS    pause between polls with --watch (default 1000)
  --count N        number of polls with --watch (default: until interrupted)
  --help           this text

The driver reads its device table RA_PLC_table.dat and looks for the host's media
library (a file Media<N>.dll carrying the media library signature) in the directory
of the host program, that is beside quintrel-poll.

Exit status: 0 every transaction good; 1 a transaction failed; 2 bad input;
3 the driver could not be loaded or started.
)";

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted = true; }

std::string ExecutableDirectory() {
  std::vector<char> path(4096);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return ".";
  std::string full(path.data(), static_cast<std::size_t>(n));
  const std::size_t slash = full.rfind('/');
  return slash == std::string::npos || slash == 0 ? full.substr(0, slash + 1) : full.substr(0, slash);
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string DefaultDriverPath(const std::string& directory) {
  const std::string beside = directory + "/libquintrel.so";
  if (FileExists(beside)) return beside;
#ifdef QUINTREL_POLL_BUILT_DRIVER
  return QUINTREL_POLL_BUILT_DRIVER;
#else
  return beside;
#endif
}

bool ParseCount(const char* text, long low, long& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > 1'000'000'000L) return false;
  value = parsed;
  return true;
}

std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Why Open_yyy refused to start, in the user's terms; the driver itself returns only 1.
std::string OpenFailure(const std::string& directory, int mediaNumber) {
  const std::string table = directory + "/" + quintrel::kPlcTableFileName;
  if (!FileExists(table)) {
    return "no device table: the driver reads " + table +
           " (it looks beside the host program); create it with the table editor or the demo";
  }
  if (mediaNumber == -1) {
    return "no media library: the driver needs a file Media<N>.dll carrying the media library "
           "signature in " + directory;
  }
  return "the driver could not start the socket system";
}

}  // namespace

int main(int argc, char** argv) {
  std::string driverPath;
  bool watch = false;
  bool pollOptionGiven = false;
  long intervalMs = 1000;
  long count = 0;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quintrel-poll: %s needs a value\n", name);
        std::exit(kExitBadInput);
      }
      return argv[++i];
    };
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (option == "--driver") {
      driverPath = value("--driver");
    } else if (option == "--watch") {
      watch = true;
    } else if (option == "--interval") {
      pollOptionGiven = true;
      if (!ParseCount(value("--interval"), 0, intervalMs)) {
        std::fprintf(stderr, "quintrel-poll: --interval wants milliseconds, 0 or more\n");
        return kExitBadInput;
      }
    } else if (option == "--count") {
      pollOptionGiven = true;
      if (!ParseCount(value("--count"), 1, count)) {
        std::fprintf(stderr, "quintrel-poll: --count wants a number of polls, 1 or more\n");
        return kExitBadInput;
      }
    } else if (option.size() > 1 && option[0] == '-' && option[1] == '-') {
      std::fprintf(stderr, "quintrel-poll: unknown option %s (see --help)\n", option.c_str());
      return kExitBadInput;
    } else {
      arguments.push_back(option);
    }
  }
  if (arguments.empty()) {
    std::fputs(kUsage, stderr);
    return kExitBadInput;
  }
  // Without --watch there is one poll, so "--count 10" alone would quietly poll once.
  if (pollOptionGiven && !watch) {
    std::fprintf(stderr, "quintrel-poll: --interval and --count repeat polls only with --watch\n");
    return kExitBadInput;
  }

  struct PendingWrite {
    pollhost::Channel channel;
    float value;
  };
  std::vector<PendingWrite> writes;
  std::vector<pollhost::Channel> reads;
  bool refused = false;
  for (const std::string& argument : arguments) {
    if (argument.find('=') != std::string::npos) {
      pollhost::WriteParse parsed = pollhost::ParseWrite(argument);
      if (parsed.channel) {
        writes.push_back({*parsed.channel, parsed.value});
        continue;
      }
      std::fprintf(stderr, "quintrel-poll: %s\n", parsed.error.c_str());
    } else {
      pollhost::ChannelParse parsed = pollhost::ParseChannel(argument);
      if (parsed.channel) {
        reads.push_back(*parsed.channel);
        continue;
      }
      std::fprintf(stderr, "quintrel-poll: %s\n", parsed.error.c_str());
    }
    refused = true;
  }
  if (refused) return kExitBadInput;

  const std::string directory = ExecutableDirectory();
  if (driverPath.empty()) driverPath = DefaultDriverPath(directory);
  hostloader::DriverLibrary library;
  if (!library.Load(driverPath)) {
    std::fprintf(stderr, "quintrel-poll: cannot load the driver: %s\n", library.error().c_str());
    return kExitNoDriver;
  }
  const hostloader::EntryPoints& driver = library.entryPoints();

  int mediaNumber = -2;
  char driverName[16] = {};
  int third = 0;
  int fourth = 0;
  int fifth = 0;
  if (driver.open(mediaNumber, driverName, third, fourth, fifth) != 0) {
    // The driver's own message for a missing table ends without a line break.
    if (!FileExists(directory + "/" + quintrel::kPlcTableFileName)) std::fputc('\n', stderr);
    std::fprintf(stderr, "quintrel-poll: the driver did not start: %s\n",
                 OpenFailure(directory, mediaNumber).c_str());
    driver.close();
    return kExitNoDriver;
  }

  // The driver only says "not sent"; the table beside us says why, before anything is sent.
  quintrel::PlcInfoMap table;
  if (std::FILE* file = std::fopen((directory + "/" + quintrel::kPlcTableFileName).c_str(), "rb")) {
    quintrel::ReadPlcRecords(file, [&table](std::uint8_t device, const quintrel::PlcInfo& info) {
      table[device] = info;
    });
    std::fclose(file);
  }
  auto checkDevice = [&](const pollhost::Channel& channel) {
    const unsigned device = channel.address.address.device;
    const auto entry = table.find(static_cast<std::uint8_t>(device));
    if (entry == table.end()) {
      std::fprintf(stderr, "quintrel-poll: channel '%s': device %u is not in the device table\n",
                   channel.text.c_str(), device);
      return false;
    }
    if (entry->second.type == quintrel::PLC5) {
      std::fprintf(stderr,
                   "quintrel-poll: channel '%s': device %u (%s) is a PLC5; the driver serves "
                   "SLC controllers only\n",
                   channel.text.c_str(), device, Dotted(entry->second.ipAddress).c_str());
      return false;
    }
    if (entry->second.type != quintrel::SLC) {
      std::fprintf(stderr,
                   "quintrel-poll: channel '%s': device %u has PLC type %u, which the driver "
                   "does not serve\n",
                   channel.text.c_str(), device, static_cast<unsigned>(entry->second.type));
      return false;
    }
    return true;
  };
  for (const PendingWrite& write : writes) refused |= !checkDevice(write.channel);
  for (const pollhost::Channel& read : reads) refused |= !checkDevice(read);
  if (refused) {
    driver.close();
    return kExitBadInput;
  }

  pollhost::Poller poller(driver, stdout);
  bool allGood = true;
  for (const PendingWrite& write : writes) allGood &= poller.Write(write.channel, write.value);
  for (const pollhost::Channel& read : reads) poller.AddRead(read);

  if (!reads.empty()) {
    if (!watch) {
      allGood &= poller.PollOnce(false, false, "") == 0;
    } else {
      std::signal(SIGINT, OnInterrupt);
      std::signal(SIGTERM, OnInterrupt);
      const auto start = std::chrono::steady_clock::now();
      for (long cycle = 1; !interrupted && (count == 0 || cycle <= count); ++cycle) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char prefix[48];
        std::snprintf(prefix, sizeof prefix, "#%ld %8.3fs  ", cycle, elapsed);
        allGood &= poller.PollOnce(cycle > 1, true, prefix) == 0;
        if (count != 0 && cycle == count) break;
        const auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
        while (!interrupted && std::chrono::steady_clock::now() < wake) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    }
  }

  for (const auto& [device, counts] : poller.Counts()) {
    if (counts.failed != 0 && !watch) {
      const auto entry = table.find(device);
      const std::string where = entry != table.end() ? Dotted(entry->second.ipAddress) : "?";
      std::fprintf(stderr, "quintrel-poll: device %u (%s): %llu of %llu transactions failed%s\n",
                   static_cast<unsigned>(device), where.c_str(),
                   static_cast<unsigned long long>(counts.failed),
                   static_cast<unsigned long long>(counts.failed + counts.good),
                   counts.notSent != 0
                       ? "; device unreachable: no connection to port 44818 with a "
                         "registered session (nothing listens, or the controller refused to "
                         "register)"
                       : "; the controller gave no good answer");
    }
  }
  driver.close();
  return allGood ? 0 : kExitFailedTransaction;
}
