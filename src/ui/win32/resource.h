// The ids of the windows, their controls and the icon, shared by the
// resource script and the code.
#pragma once

#define IDI_GPSUPLOAD 1

// The main window, "GPS serial upload".
#define IDD_FORM1 100
#define IDC_GROUPBOX1 1001
#define IDC_GROUPBOX2 1002
#define IDC_GROUPBOX3 1003
#define IDC_COMBOBOX1 1011
#define IDC_COMBOBOX2 1012
#define IDC_CHECKBOX1 1021
#define IDC_CHECKBOX2 1022
#define IDC_CHECKBOX3 1023
#define IDC_CHECKBOX4 1024
#define IDC_CHECKBOX5 1025
#define IDC_SPEEDBUTTON1 1031
#define IDC_SPEEDBUTTON2 1032
#define IDC_SPEEDBUTTON3 1033
#define IDC_SPEEDBUTTON4 1034
#define IDC_EDIT1 1041
#define IDC_PROGRESSBAR1 1051
#define IDC_BUTTON1 1061
#define IDC_BUTTON2 1062
#define IDC_LABEL1 1071
#define IDC_LABEL2 1072
#define IDC_STATUSBAR1 1081
#define IDC_OPENFAILUREHINT 1082

// The debug log window, "Debug Log".
#define IDD_FORM2 200
#define IDC_MEMO1 2001

// The primary basemap dialog, "Primary basemap upload".
#define IDD_FORM3 300
#define IDC_FORM3_LABEL1 3001
#define IDC_FORM3_LABEL2 3002
#define IDC_FORM3_LABEL3 3003
#define IDC_RADIOBUTTON1 3011
#define IDC_RADIOBUTTON2 3012
#define IDC_FORM3_BUTTON1 3021
#define IDC_FORM3_BUTTON2 3022
