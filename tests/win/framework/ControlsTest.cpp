// The window's controls as they draw and react: colours, bevels, hover and press, blinking, clicks.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <functional>
#include <string>

#include "framework/Application.h"
#include "framework/Registry.h"
#include "framework/VisualControls.h"

namespace {
// Paints one control tree into a bitmap and reads its pixels.
class Canvas {
public:
    Canvas(int w, int h) : w_(w) {
        BITMAPINFO bi = {};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        dc_ = CreateCompatibleDC(nullptr);
        SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    void Paint(TControl& c) {
        const RECT r{c.Left(), c.Top(), c.Left() + c.Width(), c.Top() + c.Height()};
        c.Paint(dc_, r);
    }
    COLORREF At(int x, int y) const {
        const uint32_t p = bits_[y * w_ + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

private:
    int w_;
    uint32_t* bits_ = nullptr;
    HBITMAP bitmap_;
    HDC dc_;
};

constexpr TColor kTeal = 2235138;  // (2, 27, 34)
}  // namespace

TEST(GPanel, EqualGradientColoursGiveAFlatPanelInsideItsBevels) {
    TGPanel panel(nullptr);
    panel.SetBounds(0, 0, 40, 30);
    panel.SetColor(kTeal);
    panel.color1 = panel.color2 = panel.color3 = kTeal;
    panel.bevelOuter = TBevelCut::bvSpace;
    panel.bevelInner = TBevelCut::bvRaised;
    Canvas canvas(40, 30);
    canvas.Paint(panel);
    EXPECT_EQ(canvas.At(0, 0), RGB(2, 27, 34)) << "bvSpace keeps the outer ring in the panel colour";
    EXPECT_EQ(canvas.At(1, 1), GetSysColor(COLOR_BTNHIGHLIGHT)) << "bvRaised lights the inner ring's top left";
    EXPECT_EQ(canvas.At(38, 28), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(canvas.At(20, 15), RGB(2, 27, 34));
    // Different colours do draw bands, across the width when Horizontal, else down the height.
    panel.color1 = clRed;
    canvas.Paint(panel);
    EXPECT_EQ(canvas.At(2, 15), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(20, 2), RGB(2, 27, 34));
    panel.horizontal = false;
    canvas.Paint(panel);
    EXPECT_EQ(canvas.At(20, 2), RGB(255, 0, 0));
}

TEST(FlatButton, FaceFollowsTheMouseAndTheBorderIsOnePixel) {
    TFlatButton button(nullptr);
    button.SetBounds(0, 0, 30, 20);
    button.SetColor(65408);
    button.colorFocused = 33023;
    button.colorDown = clRed;
    button.colorBorder = clWhite;
    int clicks = 0;
    button.OnClick.call = [&](TObject*) { ++clicks; };
    Canvas canvas(30, 20);
    const struct {
        const char* step;
        std::function<void()> act;
        COLORREF face;
    } steps[] = {
        {"idle", [] {}, RGB(128, 255, 0)},
        {"hover", [&] { button.MouseEnter(); }, RGB(255, 128, 0)},
        {"pressed", [&] { button.MouseDown(TMouseButton::mbLeft, 5, 5); }, RGB(255, 0, 0)},
        {"released inside", [&] { button.MouseUp(TMouseButton::mbLeft, 5, 5, true); }, RGB(255, 128, 0)},
        {"left", [&] { button.MouseLeave(); }, RGB(128, 255, 0)},
    };
    for (const auto& s : steps) {
        s.act();
        canvas.Paint(button);
        EXPECT_EQ(canvas.At(10, 3), s.face) << s.step;
        EXPECT_EQ(canvas.At(0, 0), RGB(255, 255, 255)) << s.step;
        EXPECT_EQ(canvas.At(1, 1), s.face) << s.step;
    }
    EXPECT_EQ(clicks, 1);
    button.MouseDown(TMouseButton::mbLeft, 5, 5);
    button.MouseUp(TMouseButton::mbLeft, 50, 5, false);  // released outside: no click
    EXPECT_EQ(clicks, 1);
}

// The installer's layout in small: a button on the main panel, and a completion panel over it that
// holds a button of its own. The keys go to the button a person can see and reach.
TEST(FlatButton, EnterAndSpacePressTheButtonThatCanBeReached) {
    TForm form(nullptr);
    form.borderStyle = TFormBorderStyle::bsNone;
    form.SetBounds(0, 0, 200, 100);
    auto* main = new TGPanel(&form);
    main->SetParent(&form);
    main->SetBounds(0, 0, 200, 100);
    auto* install = new TFlatButton(&form);
    install->SetParent(main);
    install->SetBounds(50, 40, 100, 20);
    auto* done = new TGPanel(&form);
    done->SetParent(&form);
    done->SetBounds(0, 20, 200, 60);
    done->Show(false);
    auto* finish = new TFlatButton(&form);
    finish->SetParent(done);
    finish->SetBounds(60, 10, 80, 20);
    std::string pressed;
    install->OnClick.call = [&](TObject*) { pressed += "I"; };
    finish->OnClick.call = [&](TObject*) { pressed += "F"; };
    form.ShowForm();
    const HWND w = form.Handle();
    const LPARAM held = 0x40000000;  // the key was already down: auto-repeat
    auto key = [&](WPARAM k, LPARAM repeat = 0) {
        SendMessageA(w, WM_KEYDOWN, k, repeat);
        if (!repeat) SendMessageA(w, WM_KEYUP, k, 0);
    };
    const struct {
        const char* state;
        std::function<void()> act;
        const char* expected;
    } steps[] = {
        {"waiting, Enter", [&] { key(VK_RETURN); }, "I"},
        {"waiting, Enter held", [&] { key(VK_RETURN, held); }, ""},
        {"waiting, Space down", [&] { SendMessageA(w, WM_KEYDOWN, VK_SPACE, 0); }, ""},
        {"waiting, Space up", [&] { SendMessageA(w, WM_KEYUP, VK_SPACE, 0); }, "I"},
        {"waiting, another key", [&] { key('A'); key(VK_ESCAPE); }, ""},
        {"install button hidden", [&] { install->Show(false); key(VK_RETURN); key(VK_SPACE); }, ""},
        {"completion panel over it", [&] { install->Show(true); done->Show(true); key(VK_RETURN); key(VK_SPACE); }, "FF"},
        {"Tab with one button in reach", [&] { key(VK_TAB); key(VK_RETURN); }, "F"},
        {"both in reach, Tab", [&] { done->SetTop(70); key(VK_TAB); key(VK_RETURN); key(VK_TAB); key(VK_RETURN); }, "IF"},
    };
    for (const auto& step : steps) {
        pressed.clear();
        step.act();
        EXPECT_EQ(pressed, step.expected) << step.state;
    }
}

TEST(BlinkLabel, AlternatesEvery300Milliseconds) {
    TBlinkLabel label(nullptr);
    label.Loaded();
    const bool first = label.BlinkOn();
    int changes = 0;
    bool last = first;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1000) {
        Application().ProcessMessages();
        if (label.BlinkOn() != last) {
            ++changes;
            last = label.BlinkOn();
        }
        Sleep(5);
    }
    // Three periods fit into a second; timers may run a little late, never early.
    EXPECT_GE(changes, 2);
    EXPECT_LE(changes, 3);
}

TEST(Label, AutoSizeFollowsTheCaption) {
    TLabel label(nullptr);
    label.SetBounds(0, 0, 3, 13);
    label.SetCaption("Vardo Scan -  instala\xe7\xe3o");
    const int wide = label.Width();
    label.SetCaption("-");
    EXPECT_GT(wide, 60);
    EXPECT_LT(label.Width(), wide);
}

TEST(Registry, ReadsTextAndRefusesOtherTypes) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VardoScanTests", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Programas"), 13);
    const DWORD number = 7;
    RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey("\\Software\\VardoScanTests\\", false));
    EXPECT_EQ(registry.ReadString("Text"), "C:\\Programas");
    EXPECT_EQ(registry.ReadString("Missing"), "");
    EXPECT_THROW(registry.ReadString("Number"), ERegistryException);
    EXPECT_FALSE(registry.OpenKey("\\Software\\NoSuchKeyHere", false));
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VardoScanTests");
}

TEST(Application, FinalizeEndsTheComThatInitializeBegan) {
    // main() initialised the application as the installer's entry does; S_OK from CoInitialize means
    // that COM was no longer initialised on this thread.
    Application().Finalize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK) << "COM was still initialised after Finalize";
    // COM begun by someone else is not the application's to end: a second Finalize leaves it.
    Application().Finalize();
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "a second Finalize ended COM that it had not begun";
    CoUninitialize();
    CoUninitialize();
    Application().Initialize();  // as it was, for the tests after this one
}

namespace {
// Counts what a plain window receives.
struct Received {
    int paints = 0, timers = 0, clicks = 0;
};
Received g_received;

LRESULT CALLBACK CountingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            ++g_received.paints;
            PAINTSTRUCT ps;
            BeginPaint(w, &ps);
            EndPaint(w, &ps);
            return 0;
        }
        case WM_TIMER: ++g_received.timers; return 0;
        case WM_LBUTTONDOWN: ++g_received.clicks; return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}
}  // namespace

// Inside a PaintOnly scope the window repaints, but a due timer and a click wait in the queue until
// the scope ends.
TEST(Application, PaintOnlyRepaintsAndLeavesTimersAndClicksQueued) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PaintOnlyTest";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "PaintOnlyTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_TRUE(w);
    Application().ProcessMessages();
    g_received = {};
    SetTimer(w, 1, 1, nullptr);
    PostMessageA(w, WM_LBUTTONDOWN, 0, 0);
    {
        const TApplication::PaintOnly paintOnly;
        Sleep(60);  // the timer falls due, and the last look at the queue is long enough ago
        InvalidateRect(w, nullptr, TRUE);
        Application().ProcessMessages();
        EXPECT_EQ(g_received.paints, 1);
        EXPECT_EQ(g_received.timers, 0);
        EXPECT_EQ(g_received.clicks, 0);
    }
    Application().ProcessMessages();
    EXPECT_EQ(g_received.clicks, 1);
    EXPECT_GE(g_received.timers, 1);
    KillTimer(w, 1);
    DestroyWindow(w);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Application().Initialize();
    return RUN_ALL_TESTS();
}
