// The files the driver looks for beside its host: the device table and a media library file
// that carries the signature.
#pragma once

#include <filesystem>
#include <string>

#include "table_file/plc_table_file.h"

namespace test_support {

// A media library file's bytes: the head of a program image, then the signature.
std::string SignedMediaFile();
// RA_PLC_table.dat with the entries of table, and Media1.dll carrying the signature.
void WriteDriverFiles(const std::filesystem::path& directory, const quintrel::PlcInfoMap& table);

}  // namespace test_support
