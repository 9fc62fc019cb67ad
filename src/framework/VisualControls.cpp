// The window's visual controls: gradient panel, label, blinking label, flat button, PNG picture,
// picture control and image button (Win32).
#include "VisualControls.h"

#include <cstring>

#include "Application.h"
#include "PngImage.h"

namespace {
// The brush lives for this one call, so repeated painting leaves no GDI handles behind.
void Fill(HDC dc, const RECT& r, TColor color) {
    const HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// LineTo leaves out its end point, which is why the targets look uneven. In a rectangle 0,0 to
// 10,5 the first pen covers column 0 and row 0 up to x 8; the second covers column 9, then row 4
// down to x 0, so both end corners take bottomRight.
void Frame(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    const HPEN light = CreatePen(PS_SOLID, 1, topLeft), dark = CreatePen(PS_SOLID, 1, bottomRight);
    const HGDIOBJ old = SelectObject(dc, light);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, dark);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left - 1, r.bottom - 1);
    // GDI does not delete a pen that is still selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}

// Draws one bevel ring of the given cut and moves r inwards by its width.
void Bevel(HDC dc, RECT& r, TBevelCut cut, int width) {
    // bvNone takes no room, unlike bvSpace, which still moves r inwards.
    if (cut == TBevelCut::bvNone) return;
    for (int i = 0; i < width; ++i) {
        if (cut == TBevelCut::bvRaised) Frame(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        if (cut == TBevelCut::bvLowered) Frame(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        InflateRect(&r, -1, -1);  // bvSpace leaves the ring in the panel's colour
    }
}

// Colour bands: one line per step from a to b across [from, to) along the panel.
void Band(HDC dc, const RECT& r, bool horizontal, int from, int to, TColor a, TColor b) {
    // Equal colours draw nothing and leave what was painted before visible; an empty range is
    // skipped too.
    if (a == b || to <= from) return;
    const COLORREF ca = ColorToRGB(a), cb = ColorToRGB(b);
    const int n = to - from;
    for (int i = 0; i < n; ++i) {
        // Integer steps that hit both ends exactly: 0 to 255 over 5 lines gives 0, 63, 127, 191,
        // 255. A single line would divide by zero, so it divides by 1 and takes the first colour.
        auto mix = [&](int x, int y) { return x + (y - x) * i / (n > 1 ? n - 1 : 1); };
        const COLORREF c = RGB(mix(GetRValue(ca), GetRValue(cb)), mix(GetGValue(ca), GetGValue(cb)), mix(GetBValue(ca), GetBValue(cb)));
        RECT line = horizontal ? RECT{r.left + from + i, r.top, r.left + from + i + 1, r.bottom}
                               : RECT{r.left, r.top + from + i, r.right, r.top + from + i + 1};
        const HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &line, brush);
        DeleteObject(brush);
    }
}
}  // namespace

// ---------------------------------------------------------------- gradient panel

const ClassInfo& TGPanel::StaticClass() {
    using P = Prop<TGPanel>;
    // Built once, on the first call. Each second template argument repeats the field's initializer
    // in VisualControls.h, so change the two together; the other controls' tables follow the same
    // rule.
    static const ClassInfo info = Bind(declared::GPanel(), TControl::StaticClass(), {
        P::EnumField<&TGPanel::bevelInner, TBevelCut::bvNone>("BevelInner"),
        P::EnumField<&TGPanel::bevelOuter, TBevelCut::bvRaised>("BevelOuter"),
        P::IntField<&TGPanel::bevelWidth, 1>("BevelWidth"),
        P::IntField<&TGPanel::color1, clBtnFace>("Color_1"),
        P::IntField<&TGPanel::color2, clBtnFace>("Color_2"),
        P::IntField<&TGPanel::color3, clBtnFace>("Color_3"),
        P::BoolField<&TGPanel::horizontal, 1>("Horizontal"),
        P::IntField<&TGPanel::percent, 50>("Percent"),
    });
    return info;
}
const ClassInfo& TGPanel::Class() const { return StaticClass(); }

TGPanel::TGPanel(TComponent* owner) : TControl(owner) {}

int32_t TGPanel::BorderWidth() const {
    // Must agree with the inset Bevel makes in Paint, so bvSpace counts as well: bvRaised outside
    // and bvSpace inside with bevelWidth 2 give 4.
    return (bevelOuter != TBevelCut::bvNone ? bevelWidth : 0) + (bevelInner != TBevelCut::bvNone ? bevelWidth : 0);
}

// The order matters: each Bevel call shrinks inner, the bands fill only what is left, and the
// caption goes on top of them.
void TGPanel::Paint(HDC dc, const RECT& r) {
    Fill(dc, r, color_);
    RECT inner = r;
    Bevel(dc, inner, bevelOuter, bevelWidth);
    Bevel(dc, inner, bevelInner, bevelWidth);
    const int length = horizontal ? inner.right - inner.left : inner.bottom - inner.top;
    // The first band takes the whole length here, and color3 is not used.
    if (percent >= 100) {
        Band(dc, inner, horizontal, 0, length, color1, color2);
    } else {
        // With a length of 200 and percent 25 the split is at 50. A negative percent counts as 0,
        // which makes the first band empty and leaves only color2 to color3.
        const int split = length * (percent < 0 ? 0 : percent) / 100;
        Band(dc, inner, horizontal, 0, split, color1, color2);
        Band(dc, inner, horizontal, split, length, color2, color3);
    }
    DrawCaption(dc, inner, font_.color, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ---------------------------------------------------------------- labels

const ClassInfo& TLabel::StaticClass() {
    using P = Prop<TLabel>;
    static const ClassInfo info = Bind(declared::Label(), TControl::StaticClass(), {
        P::EnumField<&TLabel::alignment, TAlignment::taLeftJustify>("Alignment"),
        P::BoolField<&TLabel::autoSize, 1>("AutoSize"),
        P::BoolField<&TLabel::wordWrap, 0>("WordWrap"),
    });
    return info;
}
const ClassInfo& TLabel::Class() const { return StaticClass(); }

TLabel::TLabel(TComponent* owner) : TControl(owner) {}

void TLabel::Paint(HDC dc, const RECT& r) {
    if (!transparent) Fill(dc, r, color_);
    UINT format = alignment == TAlignment::taCenter ? DT_CENTER : alignment == TAlignment::taRightJustify ? DT_RIGHT : DT_LEFT;
    format |= wordWrap ? DT_WORDBREAK : DT_SINGLELINE;
    // TextColor is virtual: TBlinkLabel changes its colour through it and needs no Paint of its
    // own.
    DrawCaption(dc, r, TextColor(), format);
}

void TLabel::AdjustSize() {
    // A wrapped label keeps its bounds, since its width decides where the lines break.
    if (!autoSize || wordWrap) return;
    // Measuring needs only a device context with the label's font, so the screen's serves and no
    // window has to exist yet.
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font_.Handle());
    RECT box{0, 0, 0, 0};
    // An empty caption is measured as a space, so the label keeps the height of a line instead of
    // shrinking to nothing.
    const std::string text = caption_.empty() ? " " : caption_;
    // DT_CALCRECT only fills in box and draws nothing. As box starts at 0,0, its right and bottom
    // are the width and height.
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    SetBounds(left_, top_, box.right, box.bottom);
}

const ClassInfo& TBlinkLabel::StaticClass() {
    using P = Prop<TBlinkLabel>;
    static const ClassInfo info = Bind(declared::BlinkLabel(), TLabel::StaticClass(), {
        P::IntField<&TBlinkLabel::blinkColor, clRed>("BlinkColor"),
        P::IntField<&TBlinkLabel::blinkRate, 300>("BlinkRate"),
    });
    return info;
}
const ClassInfo& TBlinkLabel::Class() const { return StaticClass(); }

TBlinkLabel::TBlinkLabel(TComponent* owner) : TLabel(owner), timer_(new TTimer(this)) {
    // A TTimer starts out enabled at 1000 ms; it is held off until Loaded has the rate to give it.
    timer_->SetEnabled(false);
    // Each tick flips the state and asks for a repaint, which picks the colour in TextColor. A
    // full cycle takes two ticks, 600 ms at the default rate.
    timer_->OnTimer.call = [this](TObject*) {
        blinkOn_ = !blinkOn_;
        Invalidate();
    };
}

void TBlinkLabel::Loaded() {
    TLabel::Loaded();
    // Zero or less falls back to 300; cast as it is, -1 would become a period of 4294967295 ms.
    // The rate is copied here, so writing blinkRate later does not by itself change the pace.
    timer_->SetInterval(static_cast<uint32_t>(blinkRate > 0 ? blinkRate : 300));
    timer_->SetEnabled(true);  // blinks from now on, shown or not
}

// ---------------------------------------------------------------- flat button

const ClassInfo& TFlatButton::StaticClass() {
    using P = Prop<TFlatButton>;
    static const ClassInfo info = Bind(declared::FlatButton(), TControl::StaticClass(), {
        P::IntField<&TFlatButton::colorBorder, clBlack>("ColorBorder"),
        P::IntField<&TFlatButton::colorDown, clGray>("ColorDown"),
        P::IntField<&TFlatButton::colorFocused, clWhite>("ColorFocused"),
    });
    return info;
}
const ClassInfo& TFlatButton::Class() const { return StaticClass(); }

TFlatButton::TFlatButton(TComponent* owner) : TControl(owner) {}

void TFlatButton::Paint(HDC dc, const RECT& r) {
    // A mouse press shows only while the pointer is over the button, whereas a Space press shows
    // wherever the pointer is. Either one wins over the hover colour.
    Fill(dc, r, (down_ && hot_) || spaceDown_ ? colorDown : hot_ ? colorFocused : color_);
    const COLORREF border = ColorToRGB(colorBorder);
    Frame(dc, r, border, border);
    DrawCaption(dc, r, font_.color, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void TFlatButton::MouseDown(TMouseButton button, int x, int y) {
    if (button == TMouseButton::mbLeft) {
        down_ = true;
        Invalidate();
    }
    TControl::MouseDown(button, x, y);
}

void TFlatButton::MouseUp(TMouseButton button, int x, int y, bool inside) {
    // Cleared before the base class is called, so code run from there finds the button already
    // released.
    down_ = false;
    Invalidate();
    TControl::MouseUp(button, x, y, inside);
}

void TFlatButton::KeyDown(WPARAM key, bool repeat) {
    if (repeat) return;  // a key held down presses once
    if (key == VK_RETURN) {
        Click();
    } else if (key == VK_SPACE) {
        spaceDown_ = true;
        Invalidate();
    }
}

void TFlatButton::KeyUp(WPARAM key) {
    // A Space released here without having been pressed here does not click.
    if (key != VK_SPACE || !spaceDown_) return;
    spaceDown_ = false;
    Invalidate();
    // Click comes last, after the pressed state is cleared, and no member is touched once it
    // returns.
    Click();
}

void TFlatButton::MouseEnter() {
    hot_ = true;
    Invalidate();
}

void TFlatButton::MouseLeave() {
    // down_ stays set, so coming back with the button still held shows the pressed colour again.
    hot_ = false;
    Invalidate();
}

// ---------------------------------------------------------------- pictures

TPngPicture::~TPngPicture() {
    // The object owns its bitmap handle, so pass pictures by reference, as DefinePicture does.
    if (bitmap_) DeleteObject(bitmap_);
}

// The new bitmap is complete before the old one is deleted: when decoding or creating it throws,
// the earlier picture stays as it was.
void TPngPicture::Load(const std::string& png) {
    const TPngPixels pixels = DecodePng(png);
    const int w = pixels.width, h = pixels.height;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) throw Exception("Cannot make a bitmap of " + std::to_string(w) + "x" + std::to_string(h));
    // Rows of 32-bit pixels need no padding, so one copy covers them all: 10 by 4 pixels are 160
    // bytes. Widening to size_t first keeps the product from overflowing int.
    std::memcpy(bits, pixels.bgra.get(), size_t(w) * size_t(h) * 4);
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = bitmap;
    width_ = w;
    height_ = h;
    png_ = png;
}

void TPngPicture::Draw(HDC dc, int x, int y) const {
    if (!bitmap_) return;
    const HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(source, bitmap_);
    // A constant alpha of 255 leaves the opacity to each pixel's own alpha; AC_SRC_ALPHA expects
    // colours already multiplied by it.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // gdi32's own blend, which msimg32's AlphaBlend forwards to: importing msimg32, no KnownDLL,
    // would load a copy planted beside the installer before any of its code runs.
    GdiAlphaBlend(dc, x, y, width_, height_, source, 0, 0, width_, height_, blend);
    // The bitmap must leave this context, or a later DeleteObject on it would fail.
    SelectObject(source, old);
    DeleteDC(source);
}

namespace {
// The callbacks hold picture by reference, so it must outlive their use. A null sizeTo leaves the
// control's bounds alone.
void DefinePicture(TFiler& filer, const char* name, TPngPicture& picture, TControl* sizeTo) {
    filer.DefineBinaryProperty(
        name,
        [&picture, sizeTo](TStream& s) {
            std::string png(MemorySize(s.Size(), "a PNG picture"), '\0');
            s.ReadBuffer(png.data(), s.Size());
            picture.Load(png);
            // Reached only when Load succeeded, so a bad picture does not change the size.
            if (sizeTo) sizeTo->SetBounds(sizeTo->Left(), sizeTo->Top(), picture.Width(), picture.Height());
        },
        [&picture](TStream& s) { s.WriteBuffer(picture.Data().data(), static_cast<int64_t>(picture.Data().size())); },
        !picture.Empty());
}
}  // namespace

const ClassInfo& TImage::StaticClass() {
    static const ClassInfo info = Bind(declared::Image(), TControl::StaticClass(), {});
    return info;
}
const ClassInfo& TImage::Class() const { return StaticClass(); }

TImage::TImage(TComponent* owner) : TControl(owner) {}

void TImage::DefineProperties(TFiler& filer) { DefinePicture(filer, "PictureData", picture_, this); }

void TImage::Paint(HDC dc, const RECT& r) { picture_.Draw(dc, r.left, r.top); }

const ClassInfo& TPNGButton::StaticClass() {
    using P = Prop<TPNGButton>;
    static const ClassInfo info = Bind(declared::PNGButton(), TControl::StaticClass(), {
        P::EnumField<&TPNGButton::buttonLayout, TPngButtonLayout::pbsImageLeft>("ButtonLayout"),
        P::EnumField<&TPNGButton::buttonStyle, TPngButtonStyle::pbsDefault>("ButtonStyle"),
        P::IntField<&TPNGButton::ca4d, 0>("CA4D"),
        P::IntField<&TPNGButton::ca5d, 0>("CA5D"),
        P::IntField<&TPNGButton::corAlpha, clBtnFace>("corAlpha"),
    });
    return info;
}
const ClassInfo& TPNGButton::Class() const { return StaticClass(); }

TPNGButton::TPNGButton(TComponent* owner) : TControl(owner) {}

// No control to size is passed: the button keeps its own bounds and Paint centres the picture in
// them.
void TPNGButton::DefineProperties(TFiler& filer) { DefinePicture(filer, "ImageNormal", image_, nullptr); }

// A picture 32 wide on a button 100 wide starts 34 from the left. It is never scaled, so a larger
// one gets a negative offset and starts outside r.
void TPNGButton::Paint(HDC dc, const RECT& r) {
    if (buttonStyle != TPngButtonStyle::pbsNoFrame) Frame(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    // Without a caption every layout centres the picture.
    image_.Draw(dc, r.left + (Width() - image_.Width()) / 2, r.top + (Height() - image_.Height()) / 2);
}

// TTimer is registered here too, although it paints nothing.
void RegisterVisualControls() {
    RegisterComponentClass("TGPanel", Create<TGPanel>);
    RegisterComponentClass("TLabel", Create<TLabel>);
    RegisterComponentClass("TBlinkLabel", Create<TBlinkLabel>);
    RegisterComponentClass("TFlatButton", Create<TFlatButton>);
    RegisterComponentClass("TImage", Create<TImage>);
    RegisterComponentClass("TPNGButton", Create<TPNGButton>);
    RegisterComponentClass("TTimer", Create<TTimer>);
}
