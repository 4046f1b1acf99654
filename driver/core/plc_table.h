// The driver's device table: which controller each device number reaches. One table for the
// whole process, filled by start-up and read by the link registry; it only ever grows or has
// entries replaced. Used from the host's calling thread only, without locks.
#pragma once

#include <string>

#include "table_file/plc_table_file.h"

namespace quintrel {

// The process-wide device table, empty when the library is loaded.
extern PlcInfoMap PlcTable;

// Reads "RA_PLC_table.dat" from the host directory into PlcTable. False when the file cannot be
// opened; true once the whole file has been read.
bool LoadPlcTable();

// The same from "RA_PLC_table.dat" in directory into table, for callers that choose both.
bool LoadPlcTable(const std::string& directory, PlcInfoMap& table);

}  // namespace quintrel
