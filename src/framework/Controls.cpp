// Forms and controls: the font, the control tree, the window that draws it, and mouse routing (Win32).
#include "Controls.h"

#include <windowsx.h>

#include <functional>
#include <new>

#include "Application.h"
#include "ResourceStream.h"

// Keeps a tree of controls and lets a single window, the form's, draw it and feed it input.
// Settings arrive through the bound tables, Loaded then settles fonts and sizes, and the first
// Show creates the window. From there WindowProc passes messages to Handle, which paints the tree
// parent before child, or finds the control under the pointer or with the focus and calls its
// virtual methods. Later siblings lie on top, so painting walks the child list forwards and hit
// testing walks it backwards. Changes to a control mark its area through Invalidate, which does
// nothing until the window exists.
COLORREF ColorToRGB(TColor color) {
    if (color < 0) return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color);
}

namespace {
// Style is a set in the resource but a single flag in TFont, so it needs a hand-written binding:
// true reads as a set holding fsBold, false as an empty set.
Binding FontStyleProp() {
    Binding info;
    info.name = "Style";
    info.kind = PropInfo::Kind::Set;
    info.stored = [](const PropInfo&, TPersistent& p) { return static_cast<TFont&>(p).bold; };
    info.read = [](const PropInfo&, TPersistent& p) {
        Value v;
        v.type = ValueType::vaSet;
        if (static_cast<TFont&>(p).bold) v.items.push_back("fsBold");
        return v;
    };
    info.write = [](const PropInfo& i, TPersistent& p, const Value& v, TComponent*) {
        if (v.type != ValueType::vaSet) InvalidPropertyValue("Style");
        bool bold = false;
        for (const std::string& m : v.items) {
            // Called to look the name up among the declared ones; the ordinal itself is not used.
            // The flag is gathered in a local and stored after the loop, so an exception on a
            // later name leaves the font as it was.
            EnumOrdinal("Style", i.idents, Value::Ident(m));
            bold |= SameTextAscii(m, "fsBold");
        }
        static_cast<TFont&>(p).bold = bold;
    };
    return info;
}
}  // namespace

const ClassInfo& TFont::StaticClass() {
    using P = Prop<TFont>;
    // The values 1, clWindowText and -11, and the name compared in the lambda, repeat the field
    // initialisers in the class; change them together.
    static const ClassInfo info = Bind(declared::Font(), TPersistent::StaticClass(), {
        P::IntField<&TFont::charset, 1>("Charset"),
        P::IntField<&TFont::color, clWindowText>("Color"),
        P::IntField<&TFont::height, -11>("Height"),
        P::Str("Name", [](TFont& f) { return f.name; }, [](TFont& f, const std::string& v) { f.name = v; },
               [](TFont& f) { return f.name != "MS Sans Serif"; }),
        FontStyleProp(),
    });
    return info;
}
const ClassInfo& TFont::Class() const { return StaticClass(); }

TFont::~TFont() {
    if (handle_) DeleteObject(handle_);
}

HFONT TFont::Handle() {
    // The key joins everything that shapes the font, for example "MS Sans Serif|-11|0|1". Colour
    // is left out because DrawCaption sets it on the device context, so a new colour needs no new
    // font. A field that affects CreateFontA must be added here, or the old handle stays in use.
    const std::string key = name + "|" + std::to_string(height) + "|" + std::to_string(bold) + "|" + std::to_string(charset);
    // The handle is tested as well as the key, so a failed creation is tried again on the next
    // call.
    if (handle_ && key == madeFor_) return handle_;
    if (handle_) DeleteObject(handle_);
    handle_ = CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(charset),
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name.c_str());
    madeFor_ = key;
    return handle_;
}

const ClassInfo& TControl::StaticClass() {
    using P = Prop<TControl>;
    // Place, size, caption, colour and visibility go through the setters rather than straight to
    // the fields, so that a change repaints and a form's override of SetBounds or Show takes part.
    // Font hands out the address of the control's own font, and nested settings land in it.
    static const ClassInfo info = Bind(declared::Control(), TComponent::StaticClass(), {
        P::EnumField<&TControl::align, TAlign::alNone>("Align"),
        P::Int("Left", [](TControl& c) -> int64_t { return c.Left(); }, [](TControl& c, int64_t v) { c.SetLeft(int32_t(v)); }, nullptr),
        P::Int("Top", [](TControl& c) -> int64_t { return c.Top(); }, [](TControl& c, int64_t v) { c.SetTop(int32_t(v)); }, nullptr),
        P::Int("Width", [](TControl& c) -> int64_t { return c.Width(); }, [](TControl& c, int64_t v) { c.SetWidth(int32_t(v)); }, nullptr),
        P::Int("Height", [](TControl& c) -> int64_t { return c.Height(); }, [](TControl& c, int64_t v) { c.SetHeight(int32_t(v)); },
               nullptr),
        P::Str("Caption", [](TControl& c) { return c.Caption(); },
               [](TControl& c, const std::string& v) { c.SetCaption(v); }, [](TControl& c) { return !c.Caption().empty(); }),
        P::Int("Color", [](TControl& c) -> int64_t { return c.Color(); }, [](TControl& c, int64_t v) { c.SetColor(TColor(v)); },
               [](TControl& c) { return c.Color() != clBtnFace; }),
        P::Object("Font", [](TControl& c) -> TPersistent* { return &c.Font(); }),
        P::BoolField<&TControl::parentFont, 1>("ParentFont"),
        P::BoolField<&TControl::transparent, 0>("Transparent"),
        P::Bool("Visible", [](TControl& c) { return c.Visible(); }, [](TControl& c, bool v) { c.Show(v); },
                [](TControl& c) { return !c.Visible(); }),
        P::Event<&TControl::OnClick>("OnClick"),
        P::Event<&TControl::OnMouseDown>("OnMouseDown"),
    });
    return info;
}
const ClassInfo& TControl::Class() const { return StaticClass(); }

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    // Children are detached, not deleted: the parent link carries no ownership. Without this they
    // would keep a pointer to a destroyed parent.
    for (TControl* c : controls_) c->parent_ = nullptr;
    SetParent(nullptr);
}

void TControl::SetParentComponent(TComponent* parent) {
    // Entries nested in a control become its children; any other nesting is a malformed resource.
    auto* control = dynamic_cast<TControl*>(parent);
    if (!control) throw EReadResourceError(Name() + " cannot be placed in " + parent->Name());
    SetParent(control);
}

std::vector<TComponent*> TControl::GetChildren() const {
    std::vector<TComponent*> children(controls_.begin(), controls_.end());
    if (!parent_)  // the form also writes the non-visual components it owns
        for (TComponent* c : Components())
            if (!dynamic_cast<TControl*>(c)) children.push_back(c);
    return children;
}

// Moves the control to the end of the new parent's list, which makes it the topmost sibling.
// Setting the same parent again returns early and keeps its place in the order. Null only detaches
// it.
void TControl::SetParent(TControl* parent) {
    if (parent_ == parent) return;
    if (parent_) {
        auto& siblings = parent_->controls_;
        for (auto it = siblings.begin(); it != siblings.end(); ++it)
            if (*it == this) {
                siblings.erase(it);
                break;
            }
        // The whole old parent is repainted, since the control no longer belongs to that tree and
        // its own Invalidate could not reach the window.
        parent_->Invalidate();
    }
    parent_ = parent;
    if (parent_) {
        parent_->controls_.push_back(this);
        Invalidate();
    }
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Marked before and after the change: first the area being left, then the area being taken.
    // With only the second call a moved control would leave its old image behind.
    Invalidate();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Invalidate();
}

void TControl::Show(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Invalidate();  // shown or hidden, its area is painted anew
}

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    // While loading, the font and other settings may still be on their way, so sizing waits for
    // Loaded.
    if (!(ComponentState() & csLoading)) AdjustSize();
    Invalidate();
}

void TControl::SetColor(TColor color) {
    color_ = color;
    Invalidate();
}

// Adds up offsets until it meets the control without a parent, whose own left and top are left out
// because they place the window on the screen. A button at (5, 6) in a panel at (10, 20) of the
// form gives (15, 26).
POINT TControl::Origin() const {
    POINT p{0, 0};
    for (const TControl* c = this; c && c->parent_; c = c->parent_) {
        p.x += c->left_;
        p.y += c->top_;
    }
    return p;
}

// Visible tells only of the control's own flag; this also needs each ancestor's flag to be set.
bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

// Climbs to the root of the tree. The result is null when that root is not a form, as with a
// control not yet given a parent, so callers must test it.
TForm* TControl::Form() const {
    const TControl* c = this;
    while (c->parent_) c = c->parent_;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::Invalidate() {
    TForm* form = Form();
    if (!form || !form->Handle()) return;
    const POINT o = Origin();
    RECT r{o.x, o.y, o.x + width_, o.y + height_};
    if (form == this) r = RECT{0, 0, width_, height_};
    InvalidateRect(form->Handle(), &r, FALSE);
}

// The handler gets x and y relative to this control, as OnMouse has already taken off its origin.
void TControl::MouseDown(TMouseButton button, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, 0u, x, y);
}

// A click needs the left button and a release over the control that was pressed; dragging off
// before letting go cancels it.
void TControl::MouseUp(TMouseButton button, int, int, bool inside) {
    if (inside && button == TMouseButton::mbLeft) Click();
}

void TControl::Loaded() {
    TComponent::Loaded();
    // Copied field by field because a TFont owns its handle: copying the whole object would leave
    // two fonts deleting the same one. The parent's values are taken as they stand now; later
    // changes to its font are not followed.
    if (parentFont && parent_) {
        font_.name = parent_->font_.name;
        font_.height = parent_->font_.height;
        font_.color = parent_->font_.color;
        font_.bold = parent_->font_.bold;
        font_.charset = parent_->font_.charset;
    }
    // Comes after the font copy, since the size may depend on the font, and before the alignment,
    // which keeps the height found here.
    AdjustSize();
    // Of the alignments only alTop moves the control. In a parent 200 wide with a border of 2 it
    // lands at (2, 2) with width 196 and its own height.
    if (align == TAlign::alTop && parent_) {
        const int32_t b = parent_->BorderWidth();
        SetBounds(b, b, parent_->width_ - 2 * b, height_);
    }
}

void TControl::DrawCaption(HDC dc, const RECT& r, TColor textColor, UINT format) {
    if (caption_.empty()) return;
    // The previous font is put back at the end, because TFont may later delete this one and a font
    // must not be deleted while selected into a device context.
    const HGDIOBJ old = SelectObject(dc, font_.Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(textColor));
    RECT box = r;
    // DT_NOPREFIX draws an ampersand as it is instead of underlining the next letter.
    DrawTextA(dc, caption_.c_str(), static_cast<int>(caption_.size()), &box, format | DT_NOPREFIX);
    SelectObject(dc, old);
}

// ---------------------------------------------------------------- the form

const ClassInfo& TForm::StaticClass() {
    using P = Prop<TForm>;
    // ClientWidth and ClientHeight are other names for Width and Height: they read and set the
    // same numbers, and their stored test is always false.
    static const ClassInfo info = Bind(declared::Form(), TControl::StaticClass(), {
        P::EnumField<&TForm::borderStyle, TFormBorderStyle::bsSizeable>("BorderStyle"),
        P::Int("ClientWidth", [](TForm& f) -> int64_t { return f.Width(); }, [](TForm& f, int64_t v) { f.SetClientWidth(int32_t(v)); },
               [](TForm&) { return false; }),
        P::Int("ClientHeight", [](TForm& f) -> int64_t { return f.Height(); },
               [](TForm& f, int64_t v) { f.SetClientHeight(int32_t(v)); }, [](TForm&) { return false; }),
        P::EnumField<&TForm::formStyle, TFormStyle::fsNormal>("FormStyle"),
        P::EnumField<&TForm::position, TPosition::poDesigned>("Position"),
        P::Event<&TForm::OnCreate>("OnCreate"),
    });
    return info;
}
const ClassInfo& TForm::Class() const { return StaticClass(); }

TForm::TForm(TComponent* owner) : TControl(owner) {
    // Other controls start visible; a form stays hidden until Show is called.
    visible_ = false;
}

TForm::~TForm() {
    // Owned components go first, while the window still exists for them.
    while (!Components().empty()) delete Components().back();
    if (handle_) {
        // Clearing the pointer first sends the messages that DestroyWindow raises to the default
        // procedure, not to a form that is half gone.
        SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

// Reads the settings into the form, then lets BindFields find the components, then runs OnCreate,
// which may therefore use them. No window is made here.
void TForm::LoadFromResource(const std::string& resourceName) {
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC found = FindResourceA(module, resourceName.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (!found) throw EReadResourceError("Resource " + resourceName + " not found");
    const HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) throw EReadResourceError("Resource " + resourceName + " cannot be loaded");
    // Read where the system keeps it, for as long as the process lives: a copy would cost start-up time
    // and memory in proportion to the payload. Running out of memory is reported like any other fault
    // of the resource, naming it.
    try {
        TMemoryView stream(bytes, SizeofResource(module, found));
        ReadComponentResource(stream, *this);
    } catch (const EOutOfMemory& e) {
        throw EReadResourceError("Resource " + resourceName + " cannot be loaded: " + e.Message());
    }
    try {
        // In a try of its own, so that running out of memory in these two steps also names the
        // resource; other exceptions pass through unchanged.
        BindFields();
        OnCreate(this);
    } catch (const std::bad_alloc&) {
        throw EReadResourceError("Resource " + resourceName + " cannot be loaded: out of memory");
    }
}

void TForm::CreateHandle() {
    // The window is made once the form is complete, with its final style, place and size: every
    // change to a live window costs round trips to the display.
    const std::string windowClass = Class().name;
    const HMODULE module = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconA(module, "MAINICON");
    wc.lpszClassName = windowClass.c_str();
    // For a second form of the same type this call fails because the name is taken, and the window
    // uses the class registered before. A real failure shows up as a null handle from
    // CreateWindowExA.
    RegisterClassA(&wc);
    const DWORD style = borderStyle == TFormBorderStyle::bsNone ? WS_POPUP | WS_CLIPCHILDREN : WS_OVERLAPPEDWINDOW;
    const DWORD exStyle = formStyle == TFormStyle::fsStayOnTop ? WS_EX_TOPMOST : 0;
    // The last argument hands this object to WindowProc by way of WM_NCCREATE. handle_ is still
    // null while this call runs, so messages sent during creation get the default treatment.
    handle_ = CreateWindowExA(exStyle, windowClass.c_str(), Caption().c_str(), style, left_, top_, width_, height_, nullptr,
                              nullptr, module, this);
    if (!handle_) throw Exception("Cannot create the window " + windowClass);
    Application().SetMainWindow(handle_);
}

void TForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    TControl::SetBounds(left, top, width, height);
    // Before the window exists the numbers are only remembered, and CreateHandle uses them. The
    // flags keep a move from changing the stacking order or taking the focus.
    if (handle_) SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::ShowForm() {
    // Centred before Show, so the window is created in its final place. On a screen 1920 wide a
    // form of 500 starts at (1920 - 500) / 2 = 710. With other positions left and top stay as they
    // are.
    if (position == TPosition::poScreenCenter || position == TPosition::poDesktopCenter) {
        const int32_t x = (GetSystemMetrics(SM_CXSCREEN) - Width()) / 2;
        const int32_t y = (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2;
        SetBounds(x, y, Width(), Height());
    }
    Show(true);
}

// Unlike TControl::Show there is no early return for an unchanged flag, so showing again still
// reaches ShowWindow. Hiding a form that was never shown creates no window.
void TForm::Show(bool visible) {
    visible_ = visible;
    if (visible && !handle_) CreateHandle();
    if (!handle_) return;
    ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
    if (visible) {
        // Paints at once instead of waiting for the message loop to come round to WM_PAINT.
        UpdateWindow(handle_);
        if (toFront_) BringToFront();
    }
}

void TForm::BringToFront() {
    toFront_ = true;  // a form not yet shown comes to the front when it is
    if (!handle_) return;
    // The zeros are ignored because of the two flags. A stay-on-top form must name HWND_TOPMOST
    // again to remain in that band.
    SetWindowPos(handle_, formStyle == TFormStyle::fsStayOnTop ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(handle_);
}

void TForm::Paint(HDC dc, const RECT& r) {
    const HBRUSH brush = CreateSolidBrush(ColorToRGB(color_));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A hidden control hides its whole subtree. Coordinates stay those of the form throughout; what
// changes from level to level is the clipping, which SaveDC and RestoreDC confine to one control
// and its children.
void TForm::PaintTree(HDC dc, TControl* c) {
    if (!c->Visible()) return;
    const POINT o = c == this ? POINT{0, 0} : c->Origin();
    const RECT r{o.x, o.y, o.x + c->Width(), o.y + c->Height()};
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);  // children stay inside their parent
    c->Paint(dc, r);
    for (TControl* child : c->Controls()) PaintTree(dc, child);
    RestoreDC(dc, saved);
}

// Returns the deepest visible control under the point, or the starting one if no child is hit, so
// never null when given a control. Going backwards finds the topmost sibling first. Right and
// bottom edges are outside: a control at 10 with width 5 covers 10 to 14.
TControl* TForm::ControlAt(TControl* within, int x, int y) {
    const auto& children = within->Controls();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        TControl* c = *it;
        if (!c->Visible()) continue;
        const POINT o = c->Origin();
        if (x >= o.x && y >= o.y && x < o.x + c->Width() && y < o.y + c->Height()) return ControlAt(c, x, y);
    }
    return within;
}

void TForm::OnMouse(UINT message, int x, int y) {
    TMouseButton button = TMouseButton::mbLeft;
    if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) button = TMouseButton::mbRight;
    if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) button = TMouseButton::mbMiddle;
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            TControl* target = ControlAt(this, x, y);
            pressed_ = target;
            // With the mouse captured, the release reaches this window even when the pointer has
            // left it.
            SetCapture(handle_);
            const POINT o = target->Origin();
            target->MouseDown(button, x - o.x, y - o.y);
            break;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            // Taken into a local and cleared before ReleaseCapture, because that call sends
            // WM_CAPTURECHANGED, whose handler clears pressed_ too.
            TControl* target = pressed_;
            pressed_ = nullptr;
            if (GetCapture() == handle_) ReleaseCapture();
            // Nothing was pressed here, or the capture was lost in between, so the release is
            // dropped.
            if (!target) break;
            const POINT o = target->Origin();
            // Checked anew at release, since the control may have been hidden or covered after the
            // press.
            const bool inside = target->Showing() && ControlAt(this, x, y) == target;
            target->MouseUp(button, x - o.x, y - o.y, inside);
            break;
        }
        case WM_MOUSEMOVE: {
            TControl* now = ControlAt(this, x, y);
            // Leave and enter are sent only when the pointer crosses to another control, the old
            // one being told first.
            if (now != hover_) {
                if (hover_) hover_->MouseLeave();
                hover_ = now;
                hover_->MouseEnter();
            }
            if (!tracking_) {
                // Windows reports leaving once per request, so tracking_ is cleared on
                // WM_MOUSELEAVE and the next move asks again.
                TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, handle_, 0};
                tracking_ = TrackMouseEvent(&t);
            }
            break;
        }
    }
}

std::vector<TControl*> TForm::ReachableTabStops() {
    std::vector<TControl*> found;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(TControl*)> visit = [&](TControl* c) {
        if (!c->Visible()) return;
        if (c->TabStop()) {
            const POINT o = c->Origin();
            // A control of 80 by 20 at (10, 10) is tested at (50, 20). If a sibling, a panel or a
            // child of its own lies there, it is passed over.
            if (ControlAt(this, o.x + c->Width() / 2, o.y + c->Height() / 2) == c) found.push_back(c);
        }
        for (TControl* child : c->Controls()) visit(child);
    };
    visit(this);
    return found;
}

// Also repairs focused_: if that control can no longer be reached, the focus moves to the first
// that can, or to null. The old pointer is only compared, not followed.
TControl* TForm::FocusedControl() {
    const std::vector<TControl*> reachable = ReachableTabStops();
    for (TControl* c : reachable)
        if (c == focused_) return c;
    focused_ = reachable.empty() ? nullptr : reachable.front();
    return focused_;
}

void TForm::FocusNext(bool backwards) {
    const std::vector<TControl*> reachable = ReachableTabStops();
    if (reachable.empty()) return;
    size_t at = 0;
    while (at < reachable.size() && reachable[at] != focused_) ++at;
    const size_t n = reachable.size();
    // Wraps at both ends. With three stops, going back from 0 gives (0 + 2) % 3 = 2, and going
    // forward from 2 gives 0. If the focused control is not in the list, at equals n and either
    // direction starts at the first.
    focused_ = at == n ? reachable.front() : reachable[(at + (backwards ? n - 1 : 1)) % n];
}

LRESULT TForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            // Tells Windows the background is done; erasing it first would flicker, and PaintTree
            // covers it anyway.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(handle_, &ps);
            // Drawn off screen first, so that the stacked panels do not flicker.
            const HDC memory = CreateCompatibleDC(dc);
            const HBITMAP bitmap = CreateCompatibleBitmap(dc, Width(), Height());
            const HGDIOBJ old = SelectObject(memory, bitmap);
            PaintTree(memory, this);
            // The whole tree is drawn in memory, but BeginPaint has clipped dc to the area marked
            // for repainting, so only that part changes on screen.
            BitBlt(dc, 0, 0, Width(), Height(), memory, 0, 0, SRCCOPY);
            // A bitmap cannot be deleted while selected, so the old one goes back first.
            SelectObject(memory, old);
            DeleteObject(bitmap);
            DeleteDC(memory);
            EndPaint(handle_, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_MOUSEMOVE:
            // The macros keep the sign: while the mouse is captured, coordinates left of or above
            // the window are negative.
            OnMouse(message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_MOUSELEAVE:
            tracking_ = false;
            if (hover_) hover_->MouseLeave();
            hover_ = nullptr;
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_TAB) {
                // A negative state means the key is down, so Shift with Tab walks backwards. Tab
                // itself is not passed to controls.
                FocusNext(GetKeyState(VK_SHIFT) < 0);
            } else if (TControl* c = FocusedControl()) {
                // Bit 30 is set when the key was already down, which marks a repeat.
                c->KeyDown(wParam, (lParam & 0x40000000) != 0);
            }
            return 0;
        case WM_KEYUP:
            if (TControl* c = FocusedControl()) c->KeyUp(wParam);
            return 0;
        case WM_CAPTURECHANGED:
            pressed_ = nullptr;  // e.g. a window move took the mouse
            return 0;
        case WM_CLOSE:
            // Closing ends the program and does not reach DefWindowProcA, which would destroy the
            // window; the form's destructor does that.
            Application().Terminate();
            return 0;
    }
    return DefWindowProcA(handle_, message, wParam, lParam);
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The first message that carries the form's address; it is kept with the window for the
        // later ones.
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Some messages arrive before WM_NCCREATE, and others before CreateHandle has stored the
    // handle; Handle depends on handle_, so they go to the default procedure.
    if (!form || !form->handle_) return DefWindowProcA(window, message, wParam, lParam);
    // An exception must not travel through the Windows code that called this function, so those
    // derived from std::exception are reported here and the message counts as handled.
    try {
        return form->Handle(message, wParam, lParam);
    } catch (const std::exception& e) {
        Application().HandleException(form, e);
        return 0;
    }
}
