/*
 * Turns the argument words into a TableRequest or a one-sentence refusal, without opening a file.
 * The words are first laid out as an argv for getopt_long, whose loop fills in the options. The
 * first word left over then picks a row of kCommands, and the words after it become the operands,
 * whose number must fit that row. A good parse carries a request and an empty error, a refused one
 * an error and no request.
 */
#include "table/table_command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "table_file/plc_table_file.h"

namespace tabletool {
namespace {

const char* const kUsage = R"(usage: quintrel-table [--table PATH] COMMAND [OPERANDS]

Edits the driver's device table RA_PLC_table.dat (by default the one in the working
directory, as the table editor does). Every change is saved whole or not at all: the
new table is written beside the old one and put in its place in one step.

Commands:
  list                        the table: number, address, type
  add N ADDRESS [SLC|PLC5]    a new device; refused when N is in use
  set N ADDRESS [TYPE]        change device N, or add it (type kept, or SLC)
  remove N                    remove device N
  import CSV                  add or change the devices of number,address,type rows
                              (a header line allowed; type optional, SLC)
  export [CSV]                the table as CSV, to the file or standard output
  check                       what would surprise the driver: type bytes other than SLC
                              and PLC5, address 0.0.0.0 or a broadcast address, a length
                              that is not whole records, numbers given twice
  discover [TARGET]           list the EtherNet/IP devices that answer a ListIdentity
                              request on UDP port 44818: by default broadcast on every
                              IPv4 interface; TARGET asks each address of 192.168.1.7,
                              a range 192.168.1.1-192.168.1.20 or a network 192.168.1.0/24

Options:
  -t, --table PATH    the table file (default ./RA_PLC_table.dat)
      --add           with discover: add the devices not yet in the table as SLC,
                      numbered from the lowest free number
      --timeout MS    with discover: how long to wait for answers (default 1000)
  -h, --help          this text
  -V, --version       the program's version

Exit status: 0 done; 1 check found something, or discover found nothing; 2 bad input;
3 the table could not be read or saved.
)";

// Starts at 256, above the value of any option letter, so that the switch can tell these long-only
// options from 't', 'h', 'V' and getopt's own ':' and '?'.
enum LongOnly { kAdd = 256, kTimeout };

const option kOptions[] = {
    {"table", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"add", no_argument, nullptr, kAdd},
    {"timeout", required_argument, nullptr, kTimeout},
    {nullptr, 0, nullptr, 0},
};

struct CommandShape {
  const char* name;
  TableCommand command;
  std::size_t fewest;
  std::size_t most;
  const char* operands;
};
// The two numbers are the fewest and most operands accepted. Each operand text begins with a space
// because the usage message appends it directly to the name.
constexpr CommandShape kCommands[] = {
    {"list", TableCommand::kList, 0, 0, ""},
    {"add", TableCommand::kAdd, 2, 3, " N ADDRESS [SLC|PLC5]"},
    {"set", TableCommand::kSet, 2, 3, " N ADDRESS [TYPE]"},
    {"remove", TableCommand::kRemove, 1, 1, " N"},
    {"import", TableCommand::kImport, 1, 1, " CSV"},
    {"export", TableCommand::kExport, 0, 1, " [CSV]"},
    {"check", TableCommand::kCheck, 0, 0, ""},
    {"discover", TableCommand::kDiscover, 0, 1, " [TARGET]"},
};

TableRequestParse Refuse(std::string why) {
  TableRequestParse result;
  result.error = std::move(why);
  return result;
}

}  // namespace

const char* TableUsageText() { return kUsage; }

TableRequestParse ParseTableCommandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.push_back("quintrel-table");
  words.insert(words.end(), arguments.begin(), arguments.end());
  // getopt_long wants writable char pointers and may reorder them. They point into the strings of
  // words, so words must not grow or change from here on.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  TableRequest request;
  request.tablePath = std::string("./") + quintrel::kPlcTableFileName;
  bool help = false;
  bool version = false;
  bool timeoutGiven = false;
  // With opterr 0 getopt prints nothing itself, and the caller gets the message instead. Setting
  // optind to 0 makes GNU getopt start afresh, so that a second parse in the same process does not
  // resume where the first ended.
  opterr = 0;
  optind = 0;
  for (;;) {
    // The leading colon makes a missing value come back as ':' rather than '?', which gives it a
    // message of its own. GNU getopt moves options ahead of other words, so "discover --add" is
    // read like "--add discover".
    const int c = getopt_long(argc, argv.data(), ":t:hV", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 't':
        request.tablePath = optarg;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case kAdd:
        request.addFound = true;
        break;
      case kTimeout: {
        timeoutGiven = true;
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(optarg, &end, 10);
        // Refuses a value with no digits, with anything after the digits, or out of range:
        // "1000ms" stops at the 'm', so *end is not the terminator. errno is cleared beforehand
        // because strtol leaves it alone on success.
        if (end == optarg || *end != '\0' || errno == ERANGE || value < 1 ||
            value > kMaxDiscoveryTimeoutMs) {
          return Refuse("--timeout wants milliseconds from 1 to " +
                        std::to_string(kMaxDiscoveryTimeoutMs) + ", not '" + optarg + "'");
        }
        request.timeoutMs = value;
        break;
      }
      case ':':
        // A value can be missing only when the option is the last word; optind is already past it,
        // so the word before is the option as typed.
        return Refuse(std::string("option ") + argv[optind - 1] + " needs a value");
      default: {
        // An unknown short option leaves its letter in optopt. An unknown long one leaves 0, so
        // its name is taken from the word itself and cut at '=': "--colour=red" is reported as
        // "--colour".
        const std::string word =
            optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
        return Refuse("unknown option " + word.substr(0, word.find('=')) + " (see --help)");
      }
    }
  }
  // Answered before the command is looked at, so --help works with no command or an unknown one.
  // Help wins when both are given.
  if (help || version) {
    request.command = help ? TableCommand::kHelp : TableCommand::kVersion;
    return TableRequestParse{std::move(request), {}};
  }
  if (optind >= argc) return Refuse("no command given (see --help)");
  const std::string name = argv[optind];
  const CommandShape* shape = nullptr;
  for (const CommandShape& candidate : kCommands) {
    if (name == candidate.name) shape = &candidate;
  }
  if (shape == nullptr) return Refuse("unknown command '" + name + "' (see --help)");
  request.command = shape->command;
  for (int i = optind + 1; i < argc; ++i) request.operands.push_back(argv[i]);
  if (request.operands.size() < shape->fewest || request.operands.size() > shape->most) {
    return Refuse(std::string("usage: quintrel-table ") + shape->name + shape->operands);
  }
  // timeoutGiven is needed because "--timeout 1000" leaves timeoutMs equal to its default, so the
  // value alone cannot show that the option was used.
  if ((request.addFound || timeoutGiven) && request.command != TableCommand::kDiscover) {
    return Refuse("--add and --timeout belong to discover");
  }
  return TableRequestParse{std::move(request), {}};
}

}  // namespace tabletool
