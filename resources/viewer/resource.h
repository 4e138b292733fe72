/* Resource identifiers of Quenby.exe, shared by viewer.rc and the viewer's C++ code.
   Ranges: icons, bitmaps and dialogs 100s; dialog controls 1000s; system menu commands below. */
#ifndef QUENBY_RESOURCE_H
#define QUENBY_RESOURCE_H

#define IDI_VIEWER                 101
#define IDB_SPLASH                 102
#define IDD_CONNECT                103

#define IDC_HOST                   1001

/* Added to the system menu: it must stay below SC_SIZE (0xF000) with its four low bits
   clear, because the system uses those bits of WM_SYSCOMMAND's wParam itself. */
#define IDM_CONNECT                0x0010

#endif
