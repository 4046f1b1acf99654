#include "bytes/byte_order.h"
#include "table_file/plc_table_file.h"
