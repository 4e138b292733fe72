/* Resource identifiers of Lumora.exe, shared by server.rc and the server's C++ code.
   Ranges: icons, bitmaps and dialogs 100s; the browser page's files 200s; dialog controls
   1000s; tray menu commands 1100s. */
#ifndef LUMORA_RESOURCE_H
#define LUMORA_RESOURCE_H

#define IDI_SERVER                 102
#define IDB_BANNER                 103
#define IDD_SERVER_CONFIG          104

/* The browser page and what it loads, RCDATA served on the browser port. */
#define IDR_WEB_PAGE               201
#define IDR_WEB_SCRIPT             202
#define IDR_WEB_LOADER             203
#define IDR_WEB_WASM               204

/* Controls of IDD_SERVER_CONFIG; there is no 1004. */
#define IDC_COMPRESSOR_TEXT        1001
#define IDC_SELECT                 1002
#define IDC_DEPTH16                1003
#define IDC_DEPTH24                1005
#define IDC_FAST_COMPRESSION       1006
#define IDC_FAST_DECOMPRESSION     1007
#define IDC_CRUNCH                 1008
#define IDC_DRAW                   1009
#define IDC_QUALITY                1010
#define IDC_INTERFRAME             1011

/* Tray menu: actions 1110s, quit 1120s, status lines 1150s, viewer 1160s, separators 1190s. */
#define IDM_HOMEPAGE               1110
#define IDM_CONFIGURE_COMPRESSOR   1111
#define IDM_CONFIGURE_SERVER       1112
#define IDM_QUIT                   1122
#define IDM_STATUS_COMPRESSOR      1151
#define IDM_STATUS_CLIENTS         1152
#define IDM_LAUNCH_VIEWER          1160
#define IDM_SEPARATOR_1            1191
#define IDM_SEPARATOR_2            1192

#endif
