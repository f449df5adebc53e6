// Writes the Windows build's resource script and icon file from the
// resources that resources/ describes:
//   win32_resources RESOURCE_H OUT_DIR
// writes OUT_DIR/plaudo.rc, plaudo-relay.rc (the console relay's icon and
// version) and plaudo.ico. RESOURCE_H is ui/resource.h, whose names the
// script uses; the version comes from the build (cmake/version.cmake). The output depends on nothing else, so the
// checked-in copies can be compared with a fresh run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// Being noreturn, it lets callers use a pointer right after their null check. Exit code 1 is for
// failures here; main returns 2 for wrong usage.
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "win32_resources: %s\n", why.c_str());
    std::exit(1);
}

// The names of ui/resource.h in groups: a group is a run of lines
// without a blank line between them. A number that several groups name
// (the settings dialog reuses two control ids) takes the name from the
// group that names most of the other ids around it.
struct Names {
    std::vector<std::vector<std::pair<std::string, int>>> groups;

    // Scores each group by how many of the ids it names. The strict comparison gives a tie to the
    // earlier group, and -1 comes back when no group names any of them, which Of takes as no
    // preference.
    int GroupFor(const std::vector<int>& ids) const {
        int best = -1;
        int bestCount = 0;
        for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
            int count = 0;
            for (int id : ids)
                for (const auto& entry : groups[g]) count += entry.second == id;
            if (count > bestCount) {
                best = g;
                bestCount = count;
            }
        }
        return best;
    }

    // Looks in the preferred group first, then in all groups. If two groups name 1001, the
    // preferred group's name is used; without a preference the result is "1001", since either name
    // could mislead. An id nobody names also comes out as its number, which the script accepts
    // just as well.
    std::string Of(int id, int preferredGroup = -1) const {
        if (id == IDOK) return "IDOK";
        if (id == IDCANCEL) return "IDCANCEL";
        if (preferredGroup >= 0)
            for (const auto& [name, value] : groups[preferredGroup])
                if (value == id) return name;
        std::string found;
        int count = 0;
        for (const auto& group : groups)
            for (const auto& [name, value] : group)
                if (value == id) {
                    found = name;
                    ++count;
                }
        return count == 1 ? found : std::to_string(id);
    }
};

// Reads the header word by word instead of preprocessing it, so a name counts only when its value
// stands as a number on the same #define line.
Names ReadNames(const char* path) {
    std::ifstream in(path);
    if (!in) Fail(std::string("cannot read ") + path);
    Names names;
    names.groups.emplace_back();
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string directive, name, value;
        words >> directive >> name >> value;
        if (directive.empty()) {
            // Opens a new group only after a filled one, so several blank lines in a row, or blank
            // lines before the first name, leave no empty groups between the others.
            if (!names.groups.back().empty()) names.groups.emplace_back();
            continue;
        }
        // Only the names of resources, controls and commands.
        const bool resourceName = name.size() > 4 && name.compare(0, 2, "ID") == 0 && name[3] == '_' &&
                                  std::string("CDRIM").find(name[2]) != std::string::npos;
        // A line skipped here, such as a comment or another #define, does not end the group; only
        // a blank line does.
        if (directive != "#define" || value.empty() || !resourceName) continue;
        // Base 0 reads decimal and 0x numbers alike.
        names.groups.back().emplace_back(name, static_cast<int>(std::strtol(value.c_str(), nullptr, 0)));
    }
    return names;
}

// A style as the names of its bits, taken from the tables in turn; what no
// name covers is written as a number.
struct Flag {
    DWORD value;
    // A field that holds a number rather than separate bits needs the whole field as its mask. A
    // value of 0 can then match too, when all bits of the field are clear.
    DWORD mask;  // the bits the value is matched in (value itself for single bits)
    const char* name;
};

const Flag kWindowFlags[] = {
    {WS_POPUP, WS_POPUP, "WS_POPUP"},
    {WS_CHILD, WS_CHILD, "WS_CHILD"},
    {WS_VISIBLE, WS_VISIBLE, "WS_VISIBLE"},
    {WS_DISABLED, WS_DISABLED, "WS_DISABLED"},
    {WS_CAPTION, WS_CAPTION, "WS_CAPTION"},
    {WS_VSCROLL, WS_VSCROLL, "WS_VSCROLL"},
    {WS_HSCROLL, WS_HSCROLL, "WS_HSCROLL"},
    {WS_SYSMENU, WS_SYSMENU, "WS_SYSMENU"},
    {WS_THICKFRAME, WS_THICKFRAME, "WS_THICKFRAME"},
};
// The same two bits mean minimise and maximise boxes on a top-level window
// and group and tab stop on a control.
const Flag kTopLevelFlags[] = {
    {WS_MINIMIZEBOX, WS_MINIMIZEBOX, "WS_MINIMIZEBOX"},
    {WS_MAXIMIZEBOX, WS_MAXIMIZEBOX, "WS_MAXIMIZEBOX"},
    {DS_MODALFRAME, DS_MODALFRAME, "DS_MODALFRAME"},
    {DS_3DLOOK, DS_3DLOOK, "DS_3DLOOK"},
    {DS_CENTER, DS_CENTER, "DS_CENTER"},
    {DS_SETFONT, DS_SETFONT, "DS_SETFONT"},
};
const Flag kControlFlags[] = {
    {WS_GROUP, WS_GROUP, "WS_GROUP"},
    {WS_TABSTOP, WS_TABSTOP, "WS_TABSTOP"},
};
const Flag kEditFlags[] = {
    {ES_MULTILINE, ES_MULTILINE, "ES_MULTILINE"},     {ES_AUTOVSCROLL, ES_AUTOVSCROLL, "ES_AUTOVSCROLL"},
    {ES_AUTOHSCROLL, ES_AUTOHSCROLL, "ES_AUTOHSCROLL"}, {ES_READONLY, ES_READONLY, "ES_READONLY"},
    {ES_WANTRETURN, ES_WANTRETURN, "ES_WANTRETURN"},
};
const Flag kButtonFlags[] = {
    {BS_PUSHBUTTON, BS_TYPEMASK, "BS_PUSHBUTTON"},     {BS_DEFPUSHBUTTON, BS_TYPEMASK, "BS_DEFPUSHBUTTON"},
    {BS_AUTOCHECKBOX, BS_TYPEMASK, "BS_AUTOCHECKBOX"}, {BS_LEFTTEXT, BS_LEFTTEXT, "BS_LEFTTEXT"},
    {BS_TOP, BS_TOP, "BS_TOP"},                        {BS_MULTILINE, BS_MULTILINE, "BS_MULTILINE"},
    {BS_NOTIFY, BS_NOTIFY, "BS_NOTIFY"},
};
const Flag kStaticFlags[] = {
    {SS_LEFT, SS_TYPEMASK, "SS_LEFT"},   {SS_ICON, SS_TYPEMASK, "SS_ICON"},
    {SS_LEFTNOWORDWRAP, SS_TYPEMASK, "SS_LEFTNOWORDWRAP"},
    {SS_NOPREFIX, SS_NOPREFIX, "SS_NOPREFIX"}, {SS_SUNKEN, SS_SUNKEN, "SS_SUNKEN"},
};
const Flag kListBoxFlags[] = {
    {LBS_NOTIFY, LBS_NOTIFY, "LBS_NOTIFY"},
    {LBS_NOINTEGRALHEIGHT, LBS_NOINTEGRALHEIGHT, "LBS_NOINTEGRALHEIGHT"},
};
const Flag kExtendedFlags[] = {
    {WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE, "WS_EX_CLIENTEDGE"},
    {WS_EX_STATICEDGE, WS_EX_STATICEDGE, "WS_EX_STATICEDGE"},
};

// Each match removes its bits from the local copy of style, so a bit is named once and the order
// of the tables decides who gets it. For an edit control, 0x50010100 becomes "WS_CHILD |
// WS_VISIBLE | WS_TABSTOP | 0x00000100": the first two from kWindowFlags, the third from
// kControlFlags, the rest as a number.
template <int... N>
std::string FlagNames(DWORD style, const Flag (&... tables)[N]) {
    std::string text;
    auto add = [&](const std::string& name) { text += (text.empty() ? "" : " | ") + name; };
    auto take = [&](const Flag* flags, int count) {
        for (int i = 0; i < count; ++i) {
            const Flag& flag = flags[i];
            if ((style & flag.mask) != flag.value) continue;
            add(flag.name);
            style &= ~flag.mask;
        }
    };
    (take(tables, N), ...);
    if (style != 0) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(style));
        add(number);
    }
    return text.empty() ? "0" : text;
}

std::string ControlStyle(const ControlTemplate& control) {
    switch (control.kind) {
    case ControlClass::Edit: return FlagNames(control.style, kWindowFlags, kControlFlags, kEditFlags);
    case ControlClass::Button: return FlagNames(control.style, kWindowFlags, kControlFlags, kButtonFlags);
    case ControlClass::Static: return FlagNames(control.style, kWindowFlags, kControlFlags, kStaticFlags);
    case ControlClass::ListBox: return FlagNames(control.style, kWindowFlags, kControlFlags, kListBoxFlags);
    }
    return "0";
}

const char* ClassName(ControlClass kind) {
    switch (kind) {
    case ControlClass::Edit: return "Edit";
    case ControlClass::Button: return "Button";
    case ControlClass::Static: return "Static";
    case ControlClass::ListBox: return "ListBox";
    }
    return "";
}

// A Windows-1252 text as a resource script string; the script's code page
// pragma has the compiler read its bytes as Windows-1252.
std::string Quoted(const char* text) {
    // Quotes are doubled and backslashes escaped, so a"b becomes "a""b". The text must not be
    // null; an empty one gives "".
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the control
        // character test below, which would reject every umlaut.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"')
            out += "\"\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F)
            Fail("a text holds the control character " + std::to_string(c));
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

void WriteDialog(std::ostream& rc, const DialogTemplate& dialog, const Names& names) {
    std::vector<int> ids;
    for (int i = 0; i < dialog.controlCount; ++i) ids.push_back(dialog.controls[i].id);
    // The control ids together pick the group, so a reused id gets this dialog's name for it. The
    // dialog and menu ids are looked up without a group and appear by name only if a single entry
    // in the header has their value.
    const int group = names.GroupFor(ids);

    rc << names.Of(dialog.id) << " DIALOGEX " << dialog.x << ", " << dialog.y << ", " << dialog.cx << ", "
       << dialog.cy << "\n";
    rc << "STYLE " << FlagNames(dialog.style, kWindowFlags, kTopLevelFlags) << "\n";
    if (dialog.exStyle) rc << "EXSTYLE " << FlagNames(dialog.exStyle, kExtendedFlags) << "\n";
    rc << "CAPTION " << Quoted(dialog.caption) << "\n";
    if (dialog.menuId) rc << "MENU " << names.Of(dialog.menuId) << "\n";
    rc << "FONT " << dialog.fontPointSize << ", " << Quoted(dialog.fontName) << ", 400, 0, 0x1\n";
    rc << "BEGIN\n";
    for (int i = 0; i < dialog.controlCount; ++i) {
        const ControlTemplate& c = dialog.controls[i];
        // An icon static names its icon resource in place of a text.
        const std::string text = c.text ? Quoted(c.text) : names.Of(c.iconId);
        rc << "    CONTROL " << text << ", " << names.Of(c.id, group) << ", \"" << ClassName(c.kind) << "\", "
           << ControlStyle(c) << ", " << c.x << ", " << c.y << ", " << c.cx << ", " << c.cy;
        if (c.exStyle) rc << ", " << FlagNames(c.exStyle, kExtendedFlags);
        rc << "\n";
    }
    rc << "END\n\n";
}

// Writes the items of one menu level from items[next] on; returns the index
// after the level's last item.
int WriteMenuLevel(std::ostream& rc, const MenuTemplate& menu, int next, int depth, const Names& names) {
    // The items are a flat list in which a popup's children follow it directly and MF_END marks
    // the last item of a level. With File (popup), Quit (end), Help (popup, end), About (end), the
    // top level takes item 0, the nested call returns 2, item 2 nests again and returns 4, and its
    // own MF_END then ends the top level at 4.
    const std::string indent(4 * depth, ' ');
    while (next < menu.itemCount) {
        const MenuItemTemplate& item = menu.items[next++];
        if (item.flags & MF_POPUP) {
            rc << indent << "POPUP " << Quoted(item.text) << "\n" << indent << "BEGIN\n";
            next = WriteMenuLevel(rc, menu, next, depth + 1, names);
            rc << indent << "END\n";
        } else if (item.flags & MF_SEPARATOR) {
            rc << indent << "MENUITEM SEPARATOR\n";
        } else {
            rc << indent << "MENUITEM " << Quoted(item.text) << ", " << names.Of(item.id);
            if (item.flags & MF_GRAYED) rc << ", GRAYED";
            rc << "\n";
        }
        // Tested after the nested call, because a popup's MF_END closes the level the popup is in,
        // not the level of its children.
        if (item.flags & MF_END) break;
    }
    return next;
}

void WriteMenu(std::ostream& rc, const MenuTemplate& menu, const Names& names) {
    rc << names.Of(menu.id) << " MENU\nBEGIN\n";
    // A top level that ends early returns less than itemCount; failing here keeps the remaining
    // items from being lost silently.
    if (WriteMenuLevel(rc, menu, 0, 1, names) != menu.itemCount) Fail("the menu has items after its end");
    rc << "END\n\n";
}

void WriteAccelerators(std::ostream& rc, const AcceleratorTableTemplate& table, const Names& names) {
    std::vector<int> commands;
    for (int i = 0; i < table.entryCount; ++i) commands.push_back(table.entries[i].command);
    // As in WriteDialog, the commands of the whole table choose the group for names that share a
    // number.
    const int group = names.GroupFor(commands);
    rc << names.Of(table.id) << " ACCELERATORS\nBEGIN\n";
    for (int i = 0; i < table.entryCount; ++i) {
        const AcceleratorEntry& entry = table.entries[i];
        // Character codes, written as numbers: the resource compiler makes
        // "^A" a virtual key with Ctrl, which Ctrl+Shift+A would miss.
        const std::string key = std::to_string(entry.key);
        rc << "    " << key << ", " << names.Of(entry.command, group) << ", ASCII, NOINVERT\n";
    }
    rc << "END\n\n";
}

// What tells one executable's version resource from the other's.
struct FileNames {
    const char* description;
    const char* internalName;  // the file's name without ".exe"
};

constexpr FileNames PROGRAM_FILE{"Plaudo: Plaudern im lokalen Netz", "plaudo"};
constexpr FileNames RELAY_FILE{"Plaudo-Server f\xFCr die Konsole", "plaudo-relay"};

// The version as numbers for Windows and as the program's texts show it.
void WriteVersion(std::ostream& rc, const FileNames& file) {
    const std::string shown = PLAUDO_VERSION_TEXT;
    const std::string fileName = std::string(file.internalName) + ".exe";
    const std::string numbers = std::to_string(PLAUDO_VERSION_MAJOR) + "," + std::to_string(PLAUDO_VERSION_MINOR) +
                                "," + std::to_string(PLAUDO_VERSION_PATCH) + ",0";
    rc << "VS_VERSION_INFO VERSIONINFO\n"
       << "FILEVERSION " << numbers << "\n"
       << "PRODUCTVERSION " << numbers << "\n"
       << "FILEFLAGSMASK VS_FFI_FILEFLAGSMASK\n"
       << "FILEFLAGS 0x0\n"
       << "FILEOS VOS_NT_WINDOWS32\n"
       << "FILETYPE VFT_APP\n"
       << "FILESUBTYPE VFT2_UNKNOWN\n"
       << "BEGIN\n"
       << "    BLOCK \"StringFileInfo\"\n"
       << "    BEGIN\n"
       << "        BLOCK \"040704E4\"\n"  // German, Windows-1252
       << "        BEGIN\n"
       << "            VALUE \"CompanyName\", \"Plaudo\"\n"
       << "            VALUE \"FileDescription\", " << Quoted(file.description) << "\n"
       << "            VALUE \"FileVersion\", \"" << shown << "\"\n"
       << "            VALUE \"InternalName\", " << Quoted(file.internalName) << "\n"
       << "            VALUE \"LegalCopyright\", " << Quoted("\xA9 2026 The Plaudo developers") << "\n"
       << "            VALUE \"OriginalFilename\", " << Quoted(fileName.c_str()) << "\n"
       << "            VALUE \"ProductName\", \"Plaudo\"\n"
       << "            VALUE \"ProductVersion\", \"" << shown << "\"\n"
       << "        END\n"
       << "    END\n"
       << "    BLOCK \"VarFileInfo\"\n"
       << "    BEGIN\n"
       << "        VALUE \"Translation\", 0x407, 1252\n"
       << "    END\n"
       << "END\n";
}

// What both scripts hold after their first comment: the code page, the
// names, the language and the program's icon (for the relay, the one the
// system shows for the file).
void WriteScriptStart(std::ostream& rc, const Names& names) {
    rc << "#pragma code_page(1252)\n\n"
          "#include <windows.h>\n\n"
          "#include \"ui/resource.h\"\n\n"
          "LANGUAGE LANG_GERMAN, SUBLANG_GERMAN\n\n";
    rc << names.Of(IDI_APPICON) << " ICON \"plaudo.ico\"\n\n";
}

std::string ResourceScript(const Names& names) {
    std::ostringstream rc;
    rc << "// The resources of the Windows build: dialog templates, menu, accelerators,\n"
          "// icon and version. Written by tools/win32_resources.cpp from resources/;\n"
          "// change those, not this file.\n";
    WriteScriptStart(rc, names);
    // Every dialog resources/ describes, so that none can be left out.
    int dialogCount = 0;
    const DialogTemplate* dialogs = DialogTemplates(&dialogCount);
    for (int i = 0; i < dialogCount; ++i) WriteDialog(rc, dialogs[i], names);
    const MenuTemplate* menu = FindMenuTemplate(IDR_MAINMENU);
    if (!menu) Fail("no menu");
    WriteMenu(rc, *menu, names);
    const AcceleratorTableTemplate* accelerators = FindAcceleratorTable(IDR_ACCELERATOR);
    if (!accelerators) Fail("no accelerator table");
    WriteAccelerators(rc, *accelerators, names);
    WriteVersion(rc, PROGRAM_FILE);
    return rc.str();
}

// The console relay's: the icon and a version of its own.
std::string RelayResourceScript(const Names& names) {
    std::ostringstream rc;
    rc << "// The resources of the Windows build's console relay: icon and version.\n"
          "// Written by tools/win32_resources.cpp from resources/; change those,\n"
          "// not this file.\n";
    WriteScriptStart(rc, names);
    WriteVersion(rc, RELAY_FILE);
    return rc.str();
}

// An icon image in 32-bit ARGB, rows top-down.
struct Image {
    int size = 0;
    // size * size values, row by row; the pixel at x, y is pixels[y * size + x].
    std::vector<std::uint32_t> pixels;
};

// The icon in the sizes the Windows build shows, each as drawn.
std::vector<Image> IconImages(const IconTemplate& icon) {
    std::vector<Image> images;
    // This order is also the order of the images in the icon file.
    for (int size : {16, 32, 48}) {
        const IconImage* drawn = nullptr;
        for (int i = 0; i < icon.imageCount; ++i)
            if (icon.images[i].width == size && icon.images[i].height == size) drawn = &icon.images[i];
        if (!drawn) Fail("the icon has no " + std::to_string(size) + " x " + std::to_string(size) + " image");
        Image image;
        image.size = size;
        // Relies on the template holding size * size pixels, which the match of width and height
        // above stands for.
        image.pixels.assign(drawn->pixels, drawn->pixels + size * size);
        images.push_back(std::move(image));
    }
    return images;
}

// Appends the low byte first, whatever the byte order of the machine: 0x1234 becomes 34 12. Put32
// builds on it, low half first.
void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One icon image as the file holds it: a bitmap header, the colours
// bottom-up in 32 bits with alpha, then the 1-bit mask of the transparent
// pixels that systems without alpha use.
std::string IconBitmap(const Image& image) {
    const int n = image.size;
    // Mask rows are padded to whole 32-bit units: 4 bytes for 16 and 32 pixels, 8 bytes for 48.
    const int maskRow = ((n + 31) / 32) * 4;
    std::string out;
    Put32(out, 40);
    Put32(out, n);
    Put32(out, 2 * n);  // colours and mask
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    // The size of colours and mask without the header: for 16 pixels, 1024 + 64 = 1088.
    Put32(out, static_cast<std::uint32_t>(n * n * 4 + maskRow * n));
    // These 16 zero bytes fill the header up to the 40 bytes announced in its first field.
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) Put32(out, image.pixels[y * n + x]);  // B, G, R, A in memory
    for (int y = n - 1; y >= 0; --y) {
        std::string row(maskRow, '\0');
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1. Alpha
        // below 128 counts as transparent, and the padding bits stay 0.
        for (int x = 0; x < n; ++x)
            if ((image.pixels[y * n + x] >> 24) < 128) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
        out += row;
    }
    return out;
}

std::string IconFile(const IconTemplate& icon) {
    const std::vector<Image> images = IconImages(icon);
    std::vector<std::string> bitmaps;
    for (const Image& image : images) bitmaps.push_back(IconBitmap(image));
    std::string out;
    Put16(out, 0);
    Put16(out, 1);  // an icon
    Put16(out, static_cast<unsigned>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image. For three images
    // that is 54; the first bitmap has 40 + 1088 = 1128 bytes, so the second starts at 1182.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Width and height get one byte each, which is enough for the sizes IconImages returns.
        out += static_cast<char>(images[i].size);
        out += static_cast<char>(images[i].size);
        out += '\0';  // no palette
        out += '\0';
        Put16(out, 1);   // planes
        Put16(out, 32);  // bits per pixel
        Put32(out, static_cast<std::uint32_t>(bitmaps[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(bitmaps[i].size());
    }
    // Must follow the order of the entries above, whose offsets were added up in that order.
    for (const std::string& bitmap : bitmaps) out += bitmap;
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps line ends and icon bytes as they are; text mode on Windows would put a
    // carriage return before each 0x0A.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // The flush brings out write errors while they can still be reported. A file that could not be
    // opened is caught here too, as the stream has already failed.
    if (!out.flush()) Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RESOURCE_H OUT_DIR\n", argv[0]);
        return 2;
    }
    const Names names = ReadNames(argv[1]);
    const IconTemplate* icon = FindIconTemplate(IDI_APPICON);
    if (!icon) Fail("no icon");
    const std::string dir = argv[2];
    WriteFile(dir + "/plaudo.rc", ResourceScript(names));
    WriteFile(dir + "/plaudo-relay.rc", RelayResourceScript(names));
    WriteFile(dir + "/plaudo.ico", IconFile(*icon));
    return 0;
}
