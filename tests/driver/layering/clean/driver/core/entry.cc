#include <cstdio>
#include "link/slc_link.h"
#include "platform/socket.h"
#include "quintrel/quintrel.h"
#include "table_file/plc_table_file.h"
