// The control ids of frmCharMaker and its window class, shared by the window and the programs
// that drive it. Ids start above IDOK and IDCANCEL, which the dialog keys send on their own.
#pragma once

#define GLYPHWRIGHT_WINDOW_CLASS L"frmCharMaker"

#define IDC_LABEL1 101
#define IDC_CHARID 102
#define IDC_LABEL2 103
#define IDC_OUTPUTCHARID 104
#define IDC_CMDMAKE 105
#define IDC_LABEL3 106
#define IDC_CHARTEXT 107
#define IDC_LABEL4 108
#define IDC_CHARCODE 109
#define IDC_COMMAND1 110
