// The main window's menu bar IDR_MAINMENU (105) and the accelerator table
// IDR_ACCELERATOR (106).
#include "platform/resources.h"
#include "ui/resource.h"

namespace plat {
namespace {

const MenuItemTemplate kMainMenuItems[] = {
    {MF_POPUP, 0, "&Datei"},
    {MF_STRING, IDM_FIND_RELAYS, "Server &suchen..."},
    {MF_STRING, IDM_SAVE_HISTORY, "&Verlauf speichern..."},
    {MF_STRING, IDM_SETTINGS, "&Einstellungen..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, IDM_QUIT, "&Beenden\tALT+F4"},
    {MF_POPUP, 0, "&?"},
    {MF_STRING | MF_END, IDM_INFO, "&Info"},
    // Six blanks, sixteen "> ", then ".....Cool": decoration only, never chosen.
    {MF_STRING | MF_GRAYED | MF_END, IDM_DECORATION, "      > > > > > > > > > > > > > > > > .....Cool"},
};

const MenuTemplate kMainMenu = {IDR_MAINMENU, kMainMenuItems, sizeof(kMainMenuItems) / sizeof(kMainMenuItems[0])};

// Matched on the control character a keystroke produces: Ctrl+A, Ctrl+L,
// Ctrl+S.
const AcceleratorEntry kAcceleratorEntries[] = {
    {1, IDC_AUTOSEND},
    {12, IDC_CLEAR},
    {19, IDC_SEND},
};

const AcceleratorTableTemplate kAccelerators = {IDR_ACCELERATOR, kAcceleratorEntries,
                                                sizeof(kAcceleratorEntries) / sizeof(kAcceleratorEntries[0])};

}  // namespace

const MenuTemplate* FindMenuTemplate(int id) { return id == kMainMenu.id ? &kMainMenu : nullptr; }

const AcceleratorTableTemplate* FindAcceleratorTable(int id) { return id == kAccelerators.id ? &kAccelerators : nullptr; }

}  // namespace plat
