// slcsim: a simulated SLC 5/05 on one or more loopback addresses, to commission a SCADA screen
// or test a client against before the plant exists. Runs until interrupted.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "slcsim/pccc_text.h"
#include "quintrel/version.h"
#include "slcsim/slc_simulator.h"

namespace {

// Written by the signal handler and polled by main, hence atomic.
std::atomic<bool> interrupted{false};

// Only sets a flag, because joining threads or printing is not allowed in a signal handler; main
// notices it at its next 100 ms check and does the orderly stop.
extern "C" void OnSignal(int) { interrupted = true; }

// The defaults and limits quoted in this text are plain characters, not taken from the option
// types or the parser, so a change to either has to be made here too.
constexpr char kUsage[] = R"(Usage: slcsim [OPTION]...
A simulated SLC 5/05 controller: EtherNet/IP encapsulation (RegisterSession, UnRegisterSession,
ListIdentity, NOP) and SendRRData carrying CIP Execute PCCC protected typed logical reads and
writes (FNC A1, A2, A9, AA, AB) against data files held in memory. Runs until interrupted.
Output and input files answer on the file type codes 0x82 and 0x83, as SLC processors serve
them; a typed command with 0x8B or 0x8C (output and input "logical by slot", which those
processors refuse here) gets STS 0x10, and the trace says why.

Listening:
  --listen ADDRESS        IPv4 address to listen on; repeatable. Default 127.0.0.1.
  --listen FIRST-LAST     every address of a range, e.g. 127.0.1.1-127.0.1.255: one
                          simulated controller per address, all sharing one data table
                          (65536 addresses at most)
  --port N                TCP port (default 44818; 0 lets the system choose)
  --max-connections N     clients served at once (default 256); a client beyond them
                          closes the connection silent the longest (with 0, every client
                          is closed at once)
  --max-message N         largest encapsulation data length accepted (default 1024);
                          longer messages are answered with status 0x0065 and skipped
  --idle-timeout S        close a connection with no traffic either way for S seconds
                          (default 120; 0 for never)
  --message-timeout S     close a connection whose message has begun and is not whole
                          after S seconds (default 10; 0 for never)

Limits (always on):
  A connection holds at most one message (24 bytes of header and --max-message) of unread
  input, and at most 256 KiB of replies its client has not taken; while that much waits,
  it is not read from. Each connection is served in turn, at most 16 KiB of its input at
  a time, so a client that sends as fast as it can does not slow the others. The open
  descriptor limit is raised to its hard limit at start-up; addresses that do not fit in
  it are refused. Out of descriptors, new clients wait in the listen queue (retried every
  250 ms) until others leave.

Data:
  --file LAYOUT           add a data file, e.g. N10:100 (integer file 10, 100 elements) or
                          F12:20; letters O I S B T C R N F; replaces a file of that number
  --no-default-files      start without O0:32 I1:32 S2:164 B3:64 T4:32 C5:32 R6:16 N7:256 F8:64
  --values PATH           initial values, one assignment per line, '#' starts a comment:
                            N7:0 = 1200          N7:10 = 1 2 3 4      F8:0 = 21.5
                            T4:0 = 0xE000 100 37 (control word, PRE, ACC)   T4:1.PRE = 250

Identity (what ListIdentity answers say, over TCP and over UDP on the same port):
  --product-name TEXT     product name (default "SLC 5/05 simulated controller"; 255
                          characters at most)
  --serial N              serial number (default 0x0051C05C)

Diagnostics:
  --trace                 print each request and its reply on one line to standard error:
                          listen address, connection number, function, address (N7:10,
                          T4:0.ACC), byte count, values, status with its text

Faults (for testing clients; all off by default):
  --delay MS              hold every reply back MS milliseconds
  --split BYTES:MS        send every reply as its first BYTES bytes, a pause of MS, the rest
  --byte-gap MS           send every reply one byte at a time, MS between bytes
  --never-answer          read SendRRData requests but never answer them
  --close-after N         close a connection when its Nth SendRRData request arrives
  --close-mid-reply K     send only the first K bytes of each SendRRData reply, then close
  --encap-status X        answer SendRRData with encapsulation status X (e.g. 0x64)
  --cip-status X          answer Execute PCCC with CIP general status X (e.g. 0x08)
  --pccc-sts X[:EXT]      answer PCCC commands with STS X (and EXT STS for 0xF0)
  --refuse-register X     answer RegisterSession with status X and no session
  --after-unregister WHAT close (default), or silent: keep the connection open and say nothing

  --help                  show this text and exit
  --version               show the release and exit

Addresses other than loopback (127.x.x.x) are served only when given explicitly.
)";

// Reads an unsigned number up to max with strtoull's base 0: 100 and 0x64 are the same, and a
// leading 0 means octal, so 010 is 8. Gives nullopt for empty, malformed or overflowing text,
// which the callers turn into a usage error.
std::optional<std::uint64_t> Number(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  // strtoull needs a terminated string, which a string_view does not promise.
  std::string copy(text);
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it, so an old error would spoil a good
  // number.
  errno = 0;
  const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
  // end stops at the first character not used, so 12x fails. The minus check is needed because
  // strtoull negates in unsigned arithmetic: -18446744073709551615 would come back as 1.
  if (errno != 0 || *end != '\0' || copy[0] == '-' || value > max) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> Ipv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    const auto dot = text.find('.');
    // The first three parts must be followed by a dot and the last must not be, which turns away
    // both 1.2.3 and 1.2.3.4.5.
    if ((part < 3) != (dot != std::string_view::npos)) return std::nullopt;
    const std::string_view piece = part < 3 ? text.substr(0, dot) : text;
    // One to three digits only, so stoul below can neither throw nor overflow; 256 to 999 are left
    // to the check on value.
    if (piece.empty() || piece.size() > 3 || piece.find_first_not_of("0123456789") != piece.npos) {
      return std::nullopt;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(std::string(piece)));
    if (value > 255) return std::nullopt;
    address = (address << 8) | value;
    if (part < 3) text = text.substr(dot + 1);
  }
  return address;
}

// Exit status 2 marks a bad command line, against 1 for a simulator that could not start. Being
// noreturn, it lets callers use an optional right after the check.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "slcsim: %s (see slcsim --help)\n", message.c_str());
  std::exit(2);
}

}  // namespace

// Arguments are taken left to right, and the simulator is made only after the last has been
// accepted. A repeated option overwrites its earlier value, except --listen and --file, which add
// to lists. --help and --version act when reached, so a bad option before them still fails.
int main(int argc, char** argv) {
  slcsim::SimulatorOptions options;
  slcsim::Faults faults;

  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. It
    // is taken whatever it looks like: in --port --trace, --trace becomes the port and is refused
    // as a number. arg is a copy, so messages still name the option.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) Fail(std::string(arg) + " needs a value");
      return args[++i];
    };
    // Callers pass a maximum that fits the target type, so the narrowing casts below lose nothing.
    auto number = [&](std::uint64_t max) -> std::uint64_t {
      const std::string_view text = value();
      auto parsed = Number(text, max);
      if (!parsed) Fail("bad value for " + std::string(arg) + ": " + std::string(text));
      return *parsed;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::fputs(QUINTREL_VERSION_TEXT("slcsim"), stdout);
      return 0;
    } else if (arg == "--listen") {
      const std::string_view text = value();
      const auto dash = text.find('-');
      // Without a dash, find gives npos and substr(0, npos) is the whole text, so a single address
      // is a range from itself to itself.
      auto first = Ipv4(text.substr(0, dash));
      auto last = dash == std::string_view::npos ? first : Ipv4(text.substr(dash + 1));
      if (!first || !last || !slcsim::AppendAddressRange(options.listenAddresses, *first, *last)) {
        Fail("bad address or range: " + std::string(text));
      }
    } else if (arg == "--port") {
      options.port = static_cast<std::uint16_t>(number(65535));
    } else if (arg == "--max-connections") {
      options.maxConnections = number(100000);
    } else if (arg == "--max-message") {
      options.maxMessageBytes = number(65535);
    } else if (arg == "--idle-timeout") {
      options.idleTimeout = std::chrono::seconds(number(7 * 24 * 3600));
    } else if (arg == "--message-timeout") {
      options.messageTimeout = std::chrono::seconds(number(7 * 24 * 3600));
    } else if (arg == "--file") {
      const std::string_view text = value();
      auto layout = slcsim::ParseFileLayout(text);
      if (!layout) Fail("bad data file: " + std::string(text));
      options.files.push_back(*layout);
    } else if (arg == "--no-default-files") {
      // Kept as a flag of its own, so it does not matter whether it comes before or after --file.
      options.defaultFiles = false;
    } else if (arg == "--values") {
      options.valuesFile = std::string(value());
    } else if (arg == "--product-name") {
      const std::string_view text = value();
      // size() counts bytes, as the length byte of the short string does, so a UTF-8 letter of two
      // bytes counts twice.
      if (text.size() > slcsim::kMaxProductNameSize) Fail("--product-name takes 255 characters at most");
      options.identity.productName = std::string(text);
    } else if (arg == "--serial") {
      options.identity.serialNumber = static_cast<std::uint32_t>(number(0xFFFFFFFF));
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--delay") {
      faults.replyDelayMs = static_cast<std::uint32_t>(number(600000));
    } else if (arg == "--split") {
      const std::string_view text = value();
      const auto colon = text.find(':');
      // 10:500 gives 10 bytes and a pause of 500 ms. A missing colon leaves pause empty and is
      // refused, as is a count of 0 bytes, while a pause of 0 is accepted.
      auto bytes = Number(text.substr(0, colon), 65535);
      auto pause = colon == std::string_view::npos ? std::nullopt
                                                   : Number(text.substr(colon + 1), 600000);
      if (!bytes || *bytes == 0 || !pause) Fail("bad value for --split: " + std::string(text));
      faults.splitAtByte = *bytes;
      faults.splitPauseMs = static_cast<std::uint32_t>(*pause);
    } else if (arg == "--byte-gap") {
      faults.byteGapMs = static_cast<std::uint32_t>(number(60000));
    } else if (arg == "--never-answer") {
      faults.neverAnswer = true;
    } else if (arg == "--close-after") {
      faults.closeAfterRequests = static_cast<std::uint32_t>(number(0xFFFFFFFF));
    } else if (arg == "--close-mid-reply") {
      faults.closeMidReplyAfter = number(65535);
    } else if (arg == "--encap-status") {
      faults.forced.encapsulationStatus = static_cast<std::uint32_t>(number(0xFFFFFFFF));
    } else if (arg == "--cip-status") {
      faults.forced.cipGeneralStatus = static_cast<std::uint8_t>(number(255));
    } else if (arg == "--pccc-sts") {
      const std::string_view text = value();
      const auto colon = text.find(':');
      // 0xF0:7 gives STS 240 and EXT STS 7; 0x10 alone gives 16 with EXT STS 0. A colon with
      // nothing after it is refused, since Number rejects empty text.
      auto sts = Number(text.substr(0, colon), 255);
      auto ext = colon == std::string_view::npos ? std::optional<std::uint64_t>(0)
                                                 : Number(text.substr(colon + 1), 255);
      if (!sts || !ext) Fail("bad value for --pccc-sts: " + std::string(text));
      faults.forced.pcccSts = static_cast<std::uint8_t>(*sts);
      faults.forced.pcccExtSts = static_cast<std::uint8_t>(*ext);
    } else if (arg == "--refuse-register") {
      faults.forced.refuseRegisterStatus = static_cast<std::uint32_t>(number(0xFFFFFFFF));
    } else if (arg == "--after-unregister") {
      const std::string_view text = value();
      if (text == "close") {
        faults.afterUnregister = slcsim::AfterUnregister::kClose;
      } else if (text == "silent") {
        faults.afterUnregister = slcsim::AfterUnregister::kStaySilent;
      } else {
        Fail("bad value for --after-unregister: " + std::string(text));
      }
    } else {
      Fail("unknown option " + std::string(arg));
    }
  }

  // Before the ready line, so that whoever waits for it may stop us at once.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  slcsim::Simulator simulator(options);
  // Set before Start, so the first client already meets the faults.
  simulator.SetFaults(faults);
  if (!simulator.Start()) {
    std::fprintf(stderr, "slcsim: %s\n", simulator.LastError().c_str());
    return 1;
  }
  // An empty list still means one address, the default, so count is at least 1. With 255 addresses
  // the line below ends in "and 254 more addresses".
  const std::size_t count = options.listenAddresses.empty() ? 1 : options.listenAddresses.size();
  // Printed only once Start has succeeded, so whoever waits for the line can connect. The
  // temporary string behind c_str lives until printf has returned.
  std::printf("slcsim: listening on %s:%u%s\n", slcsim::AddressText(simulator.Address()).c_str(),
              simulator.Port(),
              count > 1 ? (" and " + std::to_string(count - 1) + " more addresses").c_str() : "");
  // stdout is fully buffered when it is a pipe or a file, so without this the line would not reach
  // a waiting script while main sleeps.
  std::fflush(stdout);

  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Comes before the last line, so that "stopped" is printed only when Stop has returned.
  simulator.Stop();
  std::printf("slcsim: stopped\n");
  return 0;
}
