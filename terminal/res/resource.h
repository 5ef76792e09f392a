// Corvane's command and resource ids (menu 128, accelerators 128, dialogs, controls).
#pragma once
#include "common/WinTypes.h"

constexpr UINT IDR_MAINFRAME = 128;

// Framework commands.
constexpr UINT ID_APP_EXIT = 0xE141;
// The framework ids lie at 0xE120 (57632) and above, clear of the menu commands further down,
// which run from 32774 to 32810.
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_HELP_FINDER = 0xE143;
constexpr UINT ID_EDIT_CLEAR = 0xE120;
constexpr UINT ID_EDIT_COPY = 0xE122;
constexpr UINT ID_EDIT_CUT = 0xE123;
constexpr UINT ID_EDIT_PASTE = 0xE125;
constexpr UINT ID_EDIT_UNDO = 0xE12B;

// Corvane's menu commands.
constexpr UINT ID_SERIAL_CONFIGURE = 32774;
constexpr UINT ID_CAPTURE = 32790;
constexpr UINT ID_UPLOAD = 32791;
constexpr UINT ID_SERIAL_CONNECT = 32803;
constexpr UINT ID_WINDOW_DIAGNOSTICS = 32806;
constexpr UINT ID_COMMAND_ABORT = 32807;
constexpr UINT ID_SERIAL_DISCONNECT = 32809;
constexpr UINT ID_SERIAL_AUTORECONNECT = 32810;

// Control ids.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
// Equals AFX_IDW_PANE_FIRST + 5 (0xE900 is 59648), so panes numbered upwards from that base must
// leave this value free.
constexpr UINT IDC_COMMAND_PROCESSOR = 59653;

// About box controls.
constexpr UINT IDC_ABOUT_NOTICE = 301;
// The About ids fill 301 to 310 without a gap; a further control needs a number outside that run.
constexpr UINT IDC_ABOUT_EMAIL_VALUE = 302;
constexpr UINT IDC_ABOUT_EMAIL_LABEL = 303;
constexpr UINT IDC_ABOUT_FAX_VALUE = 304;
constexpr UINT IDC_ABOUT_FAX_LABEL = 305;
constexpr UINT IDC_ABOUT_NAME = 306;
constexpr UINT IDC_ABOUT_VOICE_VALUE = 307;
constexpr UINT IDC_ABOUT_VOICE_LABEL = 308;
constexpr UINT IDC_ABOUT_WEB_VALUE = 309;
constexpr UINT IDC_ABOUT_WEB_LABEL = 310;

// Edit-control messages the terminal display understands.
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_LBUTTONUP = 0x0202;
// Message numbers as in Win32, not to be mixed with the command ids above: copying is ID_EDIT_COPY
// (0xE122) as a command but WM_COPY (0x0301) as a message.
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
