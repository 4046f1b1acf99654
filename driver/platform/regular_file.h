// Opening a file that must be a plain file, such as the device table. Opening never blocks: a
// FIFO under the file's name cannot hold the host's start-up for ever, and whatever is not a
// regular file (a directory, a FIFO, a device, or a link to one) is not opened at all.
#pragma once

#include <cstdio>
#include <string>

namespace quintrel::platform {

// The file at path opened for binary reading, or null when it cannot be opened or is not a
// regular file. The caller closes it with fclose.
std::FILE* OpenRegularFileForReading(const std::string& path);

}  // namespace quintrel::platform
