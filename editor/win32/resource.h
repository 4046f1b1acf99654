// Resource and control ids of Velmora for Windows, shared by the resource script and the code.
// The numbers are the ones the dialogs have always had; two dialogs reuse 1003 and 1004.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_PLC_TABLE 102
#define IDR_MAINFRAME 128
#define IDD_PLC_EDIT 129

// Device table dialog (102).
#define IDC_PLC_LIST 1000
#define IDC_ADD 1001
#define IDC_EDIT 1003
#define IDC_DELETE 1004
#define IDC_HELP_TOPIC 1005

// Device properties dialog (129).
#define IDC_PLC_NUMBER 1002
#define IDC_IP_ADDRESS 1003
#define IDC_PLC_TYPE 1004

// About box (100): the line that shows the version resource's file version.
#define IDC_ABOUT_VERSION 1006

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
