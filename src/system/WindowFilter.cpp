// Which top-level windows the window list takes.
#include "system/WindowFilter.h"

namespace {
// GetWindowTextA with a limit of 255 copies at most 254 characters.
constexpr int kTitleLimit = 255;
}  // namespace

std::string WindowTitle(HWND window) {
    char title[256] = {0};
    GetWindowTextA(window, title, kTitleLimit);
    return title;
}

bool SameTitle(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool IsTaskbarStyle(HWND window) {
    const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    if (!(style & WS_POPUP)) return true;
    if (!(style & WS_MINIMIZEBOX)) return false;
    if (style & WS_DISABLED) return false;
    return (style & WS_SYSMENU) != 0;
}

bool WindowPassesFilter(HWND window, TFind_ID find, bool emptyNames, bool taskBarSty) {
    if (!emptyNames && WindowTitle(window).empty()) return false;
    switch (find) {
        case id_All: break;
        case id_VisOnly: if (!IsWindowVisible(window)) return false; break;
        case id_InvisOnly: if (IsWindowVisible(window)) return false; break;
        default: return false;
    }
    if (taskBarSty) {
        if (GetWindow(window, GW_OWNER)) return false;
        if (!IsTaskbarStyle(window)) {
            // A pop-up frame may still stand for a taskbar window through its last active pop-up.
            const HWND popup = GetLastActivePopup(window);
            if (!popup || !IsWindow(popup) || !IsTaskbarStyle(popup)) return false;
        }
    }
    return true;
}

bool WindowHasTitle(HWND window, const std::string& title) { return SameTitle(WindowTitle(window), title); }
