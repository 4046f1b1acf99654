#include "editor/modal_driver.h"

#include "plc_table_dlg_test.moc"
