// The window's visual controls: gradient panel, label, blinking label, flat button, PNG picture,
// picture control and image button (Win32).
#pragma once
#include <memory>

#include "Controls.h"
#include "Timers.h"

enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A panel that paints its colour, bevels and caption, then colour bands from Color_1 to Color_2
// over Percent of its height (width when Horizontal) and from Color_2 to Color_3 over the rest.
class TGPanel : public TControl {
public:
    explicit TGPanel(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    void Paint(HDC dc, const RECT& r) override;

    TColor color1 = clBtnFace, color2 = clBtnFace, color3 = clBtnFace;
    int32_t percent = 50;
    bool horizontal = true;
    TBevelCut bevelOuter = TBevelCut::bvRaised, bevelInner = TBevelCut::bvNone;
    int32_t bevelWidth = 1;

protected:
    int32_t BorderWidth() const override;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    void Paint(HDC dc, const RECT& r) override;

    TAlignment alignment = TAlignment::taLeftJustify;
    bool autoSize = true;
    bool wordWrap = false;

protected:
    virtual TColor TextColor() { return font_.color; }
    void AdjustSize() override;  // an auto-sized label takes the size of its text
};

// A label whose text alternates between its font colour and BlinkColor every BlinkRate ms.
class TBlinkLabel : public TLabel {
public:
    explicit TBlinkLabel(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    void Loaded() override;

    TColor blinkColor = clRed;
    int32_t blinkRate = 300;
    bool BlinkOn() const { return blinkOn_; }

protected:
    TColor TextColor() override { return blinkOn_ ? blinkColor : font_.color; }

private:
    TTimer* timer_;
    bool blinkOn_ = false;
};

// A flat push button: face Color, ColorFocused under the mouse, ColorDown while pressed, a one-pixel
// ColorBorder frame and a centred caption. With the focus, Enter presses it and Space presses it
// when let go, as with a windowed push button.
class TFlatButton : public TControl {
public:
    explicit TFlatButton(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    void Paint(HDC dc, const RECT& r) override;
    void MouseDown(TMouseButton button, int x, int y) override;
    void MouseUp(TMouseButton button, int x, int y, bool inside) override;
    void MouseEnter() override;
    void MouseLeave() override;
    bool TabStop() const override { return true; }
    void KeyDown(WPARAM key, bool repeat) override;
    void KeyUp(WPARAM key) override;

    TColor colorFocused = clWhite, colorDown = clGray, colorBorder = clBlack;

private:
    bool hot_ = false, down_ = false, spaceDown_ = false;
};

// A PNG picture decoded once into a premultiplied 32-bit bitmap.
class TPngPicture {
public:
    // Throws Exception when the bytes are not a PNG picture.
    void Load(const std::string& png);
    bool Empty() const { return !bitmap_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Draw(HDC dc, int x, int y) const;
    const std::string& Data() const { return png_; }
    ~TPngPicture();

private:
    std::string png_;
    HBITMAP bitmap_ = nullptr;
    int width_ = 0, height_ = 0;
};

// A picture, sized to its PNG.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    void DefineProperties(TFiler& filer) override;
    void Paint(HDC dc, const RECT& r) override;
    TPngPicture& Picture() { return picture_; }

private:
    TPngPicture picture_;
};

enum class TPngButtonStyle { pbsDefault, pbsFlat, pbsNoFrame };
enum class TPngButtonLayout { pbsImageAbove, pbsImageBelow, pbsImageLeft, pbsImageRight };

// A button that draws a PNG picture (frameless with pbsNoFrame) and fires OnClick.
class TPNGButton : public TControl {
public:
    explicit TPNGButton(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    void DefineProperties(TFiler& filer) override;
    void Paint(HDC dc, const RECT& r) override;

    TPngButtonStyle buttonStyle = TPngButtonStyle::pbsDefault;
    TPngButtonLayout buttonLayout = TPngButtonLayout::pbsImageLeft;
    TColor corAlpha = clBtnFace;  // kept; the picture is blended over what lies beneath it
    int32_t ca4d = 0, ca5d = 0;
    TPngPicture& ImageNormal() { return image_; }

private:
    TPngPicture image_;
};

// Registers the factories of every control above, for the resource reader.
void RegisterVisualControls();
