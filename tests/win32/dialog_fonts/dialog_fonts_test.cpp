// The dialogs' texts in the font they are laid out for: Tahoma 8 itself
// (under Wine, from Wine's own fonts), and the about box's first line on
// one line.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ui/resource.h"

namespace {

INT_PTR CALLBACK Plain(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The size of text in the control's font, drawn as a static text draws it:
// wrapped at width (none: 0), with its line breaks.
SIZE TextSize(HWND control, const char* text, int width) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT area{0, 0, width > 0 ? width : 10000, 0};
    DrawTextA(dc, text, -1, &area, DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{area.right - area.left, area.bottom - area.top};
}

int LineHeight(HWND control) { return TextSize(control, "Ag", 0).cy; }

int ClientWidth(HWND control) {
    RECT area;
    GetClientRect(control, &area);
    return area.right - area.left;
}

TEST(DialogFonts, TheFontIsTahomaItself) {
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, Plain, 0);
    ASSERT_NE(window, nullptr);
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)));
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    EXPECT_STREQ(face, "Tahoma");
    DestroyWindow(window);
}

TEST(DialogFonts, TheAboutBoxsFirstLineIsOneLine) {
    HWND box = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, Plain, 0);
    ASSERT_NE(box, nullptr);
    HWND text = GetDlgItem(box, IDC_ABOUT_TEXT);
    char content[256] = "";
    GetWindowTextA(text, content, sizeof content);
    const std::string first = std::string(content).substr(0, std::string(content).find('\n'));
    EXPECT_EQ(first.rfind("Plaudo Win32 Version ", 0), 0u);
    EXPECT_EQ(TextSize(text, first.c_str(), ClientWidth(text)).cy, LineHeight(text))
        << first << ": " << TextSize(text, first.c_str(), 0).cx << " pixels wide, the field " << ClientWidth(text);
    DestroyWindow(box);
}

}  // namespace
