/*
 * Splits at white space, then at the first '=', so a=b=c gives b=c; a repeated key keeps its last
 * value.
 */
#include "support/fields.h"

#include <sstream>

namespace test_support {

Fields ParseFields(const std::string& line) {
  Fields fields;
  std::istringstream words(line);
  std::string word;
  words >> word;  // the command word
  while (words >> word) {
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

}  // namespace test_support
