// Forms and controls: the font, the control tree, the window that draws it, and mouse routing (Win32).
// Controls other than the form have no window of their own: the form paints them in creation order,
// gives each mouse press to the topmost visible control under the pointer and the keys to the tab
// stop that has the focus.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Components.h"
#include "ControlDeclarations.h"

COLORREF ColorToRGB(TColor color);

class TFont : public TPersistent {
public:
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    std::string name = "MS Sans Serif";
    int32_t height = -11;  // negative: character height in pixels
    TColor color = clWindowText;
    bool bold = false;
    int32_t charset = 1;  // DEFAULT_CHARSET
    HFONT Handle();       // made on first use
    ~TFont() override;

private:
    HFONT handle_ = nullptr;
    std::string madeFor_;
};

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TForm;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    void SetParentComponent(TComponent* parent) override;
    TComponent* GetParentComponent() const override { return parent_; }
    std::vector<TComponent*> GetChildren() const override;
    void DefineProperties(TFiler&) override {}  // controls keep their position as settings

    TControl* Parent() const { return parent_; }
    void SetParent(TControl* parent);
    const std::vector<TControl*>& Controls() const { return controls_; }

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
    bool Visible() const { return visible_; }
    virtual void Show(bool visible);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFont& Font() { return font_; }

    // Painting and input, in form coordinates.
    POINT Origin() const;  // top-left corner in the form's client area
    bool Showing() const;  // visible along with every parent
    virtual void Paint(HDC dc, const RECT& r) { (void)dc; (void)r; }
    virtual void MouseDown(TMouseButton button, int x, int y);
    virtual void MouseUp(TMouseButton button, int x, int y, bool inside);
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    // Keyboard: a control that can be worked from the keyboard (a push button) is a tab stop, and
    // the form hands it the keys while it has the focus. repeat: the key is held down.
    virtual bool TabStop() const { return false; }
    virtual void KeyDown(WPARAM key, bool repeat) { (void)key; (void)repeat; }
    virtual void KeyUp(WPARAM key) { (void)key; }
    virtual void Click() { OnClick(this); }
    void Invalidate();
    TForm* Form() const;
    void Loaded() override;

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TAlign align = TAlign::alNone;
    bool transparent = false;
    bool parentFont = true;

protected:
    void DrawCaption(HDC dc, const RECT& r, TColor textColor, UINT format);
    virtual int32_t BorderWidth() const { return 0; }  // where aligned children start
    virtual void AdjustSize() {}                        // after the caption or the font changed

    TControl* parent_ = nullptr;
    std::vector<TControl*> controls_;
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    std::string caption_;
    TColor color_ = clBtnFace;
    TFont font_;
};

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter };

// A top-level window built from the window resource named after its class (T_FINSTALL for T_Finstall).
class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    // Reads the resource, runs OnCreate; the window is made when the form is first shown.
    void LoadFromResource(const std::string& resourceName);
    void ShowForm();
    void BringToFront();
    HWND Handle() const { return handle_; }
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void SetClientWidth(int32_t v) { SetWidth(v); }
    void SetClientHeight(int32_t v) { SetHeight(v); }
    void Show(bool visible) override;
    void Paint(HDC dc, const RECT& r) override;

    TFormBorderStyle borderStyle = TFormBorderStyle::bsSizeable;
    TFormStyle formStyle = TFormStyle::fsNormal;
    TPosition position = TPosition::poDesigned;
    TNotifyEvent OnCreate;

protected:
    // Called once the resource is read, before OnCreate: a window finds its components here.
    virtual void BindFields() {}

private:
    void CreateHandle();
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    TControl* ControlAt(TControl* within, int x, int y);
    void PaintTree(HDC dc, TControl* c);
    void OnMouse(UINT message, int x, int y);
    // The tab stops a person can reach now, in creation order: shown, and not covered at their centre.
    std::vector<TControl*> ReachableTabStops();
    // The control that takes the keys: the focused one while it can be reached, else the first that can.
    TControl* FocusedControl();
    void FocusNext(bool backwards);

    HWND handle_ = nullptr;
    TControl* focused_ = nullptr;
    TControl* pressed_ = nullptr;
    TControl* hover_ = nullptr;
    bool tracking_ = false;
    bool toFront_ = false;
};
