#include "qt/plc_table_dlg.h"
#include "table/plc_table_editor.h"
#include "table_file/plc_table_file.h"
