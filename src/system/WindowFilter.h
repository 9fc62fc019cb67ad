// Which top-level windows the window list takes, as free functions: a program that only looks for a
// window by its title (the uninstaller ending a running copy) links these and none of the list's
// component.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

enum TFind_ID : uint8_t { id_All, id_VisOnly, id_InvisOnly };

// The window's text, at most 254 characters (GetWindowTextA's limit of 255 with its terminator).
std::string WindowTitle(HWND window);
// Whether a and b are equal, case ignored by the user's locale.
bool SameTitle(const std::string& a, const std::string& b);
// Whether a window's style is of the kind the taskbar shows: any non-pop-up, or an enabled pop-up
// with a minimise box and a system menu.
bool IsTaskbarStyle(HWND window);
// Whether a list set to find, emptyNames and taskBarSty takes window.
bool WindowPassesFilter(HWND window, TFind_ID find, bool emptyNames, bool taskBarSty);
// Whether window's whole text is title, case ignored by the user's locale (as IndexOf compares).
bool WindowHasTitle(HWND window, const std::string& title);
