// What a host keeps beside itself for the driver: the device table and a media library carrying
// the signature, which the driver reads at start-up from the host program's directory. Benchmark
// code only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quintrel::bench {

// The directory of the running program, where the driver looks for its files.
std::string ProgramDirectory();

// Writes the device table (device number to IPv4 address, host order, every device an SLC) and
// a media library file into directory. False when a file cannot be written.
bool WriteHostFiles(const std::string& directory,
                    const std::map<std::uint8_t, std::uint32_t>& devices);

}  // namespace quintrel::bench
