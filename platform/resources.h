// The form of the program's resources: dialog templates, menus,
// accelerator tables and icons, described once as data (in resources/) and
// built into windows by each backend. Styles carry their Win32 values.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

// Window styles
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;  // thin sunken edge
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
// Dialog styles
inline constexpr DWORD DS_MODALFRAME = 0x00000080;
inline constexpr DWORD DS_3DLOOK = 0x00000004;
inline constexpr DWORD DS_CENTER = 0x00000800;
inline constexpr DWORD DS_SETFONT = 0x00000040;
// Edit styles
inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
// Button styles
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD BS_LEFTTEXT = 0x0020;  // text left of the box (right-aligned box)
inline constexpr DWORD BS_TOP = 0x0400;
inline constexpr DWORD BS_MULTILINE = 0x2000;
inline constexpr DWORD BS_NOTIFY = 0x4000;  // also BN_DBLCLK (in place of a second click), BN_SETFOCUS, BN_KILLFOCUS
// Static styles
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD SS_SUNKEN = 0x1000;

// List box styles
inline constexpr DWORD LBS_NOTIFY = 0x0001;            // tells its dialog of selections and double clicks
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;  // its height as given, not rounded to whole items

enum class ControlClass { Button, Edit, Static, ListBox };

struct ControlTemplate {
    int id;
    ControlClass kind;
    const char* text;  // Windows-1252; for an SS_ICON static, null and iconId set
    int x, y, cx, cy;  // dialog units
    DWORD style;
    DWORD exStyle;
    int iconId;  // SS_ICON statics only
    // What a screen reader calls a control that has neither a caption nor
    // a static text before it (for an edit or list box) to name it
    // (Windows-1252); null: named so.
    const char* accessibleName = nullptr;
};

struct DialogTemplate {
    int id;
    const char* caption;  // Windows-1252
    int x, y, cx, cy;     // dialog units
    DWORD style;
    DWORD exStyle;
    const char* fontName;
    int fontPointSize;
    int menuId;  // 0: none
    const ControlTemplate* controls;
    int controlCount;
};

// Menu item flags
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_END = 0x0080;  // last item of its level

// A menu as a flat list: a MF_POPUP item is followed by its items, the last
// of which carries MF_END; the last item of the bar carries MF_END too.
struct MenuItemTemplate {
    UINT flags;
    int id;            // 0 for pop-ups and separators
    const char* text;  // Windows-1252; \t separates the key label
};

struct MenuTemplate {
    int id;
    const MenuItemTemplate* items;
    int itemCount;
};

// Accelerator entries: a character code (no virtual keys, no Alt) and the
// command it produces.
struct AcceleratorEntry {
    unsigned short key;
    int command;
};

struct AcceleratorTableTemplate {
    int id;
    const AcceleratorEntry* entries;
    int entryCount;
};

// An icon image: width × height pixels, 32-bit ARGB, rows top-down.
struct IconImage {
    int width;
    int height;
    const std::uint32_t* pixels;
};

struct IconTemplate {
    int id;
    const IconImage* images;
    int imageCount;
};

// Lookups into the program's resources (resources/); null when absent.
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);
const AcceleratorTableTemplate* FindAcceleratorTable(int id);
const IconTemplate* FindIconTemplate(int id);

// Every dialog template of the program's resources, in the order resources/
// lists them; *count gets how many.
const DialogTemplate* DialogTemplates(int* count);

}  // namespace plat
