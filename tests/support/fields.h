// The test host answers each command with a line "command key=value ...". ParseFields gives the
// key=value words of one such line, by key; the command word and bare words are left out.
#pragma once

#include <map>
#include <string>

namespace test_support {

using Fields = std::map<std::string, std::string>;
Fields ParseFields(const std::string& line);

}  // namespace test_support
