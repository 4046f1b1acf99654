#include "link/slc_link.h"
#include "core/plc_table.h"
