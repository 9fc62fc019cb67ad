// The settings of the forms, controls and timer, declared in portable code.
#include "ControlDeclarations.h"

namespace declared {
namespace {
// Builds the descriptions of the settings that fonts, forms, controls and timers accept: each
// one's name, kind, range or allowed words. A function per class holds its description in a local
// static, made on the first call and returned by reference from then on. Naming an ancestor calls
// that ancestor's function, so a base description is complete before one that builds on it,
// whatever the order of first use. Nothing here touches Win32; getters and setters are bound to
// these entries elsewhere, by name.
constexpr std::initializer_list<NamedInt> kColorNames = {
    {"clBlack", clBlack}, {"clWhite", clWhite}, {"clSilver", clSilver}, {"clGray", clGray},
    {"clRed", clRed}, {"clYellow", clYellow}, {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}};
// A colour is a 32-bit number that may also be given by one of the names above, so "clRed" and 255
// mean the same colour.
constexpr Declaration Color(const char* name) { return Declare::Int32(name, kColorNames); }
// Shared by BevelInner and BevelOuter, so that both take the same words in the same order.
constexpr std::initializer_list<const char*> kBevels = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
}  // namespace

const ClassInfo& Font() {
    static const ClassInfo info{"TFont", &TPersistent::StaticClass(), {
        Declare::Int("Charset", 0, 255),  // a byte in the font the system makes
        Color("Color"),
        Declare::Int32("Height"),
        Declare::Str("Name"),
        Declare::Set("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}),
    }};
    return info;
}

// The names under Align stand in the order of the TAlign enumerators in Controls.h; keep the two
// lists in step. Font passes the function itself, not its result, so the font's description is not
// built by naming it here.
const ClassInfo& Control() {
    static const ClassInfo info{"TControl", &TComponent::StaticClass(), {
        Declare::Enum("Align", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}),
        Declare::Int32("Left"),
        Declare::Int32("Top"),
        Declare::Int32("Width"),
        Declare::Int32("Height"),
        Declare::Str("Caption"),
        Color("Color"),
        Declare::Object("Font", Font),
        Declare::Bool("ParentFont"),
        Declare::Bool("Transparent"),
        Declare::Bool("Visible"),
        Declare::Event<void(TObject*)>("OnClick"),
        Declare::Event<void(TObject*, TMouseButton, uint32_t, int, int)>("OnMouseDown"),
    }};
    return info;
}

// BorderStyle, FormStyle and Position also follow the order of their enums in Controls.h.
const ClassInfo& Form() {
    static const ClassInfo info{"TForm", &Control(), {
        Declare::Enum("BorderStyle", {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}),
        Declare::Int32("ClientWidth"),
        Declare::Int32("ClientHeight"),
        Declare::Enum("FormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"}),
        Declare::Enum("Position", {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                                   "poDesktopCenter"}),
        Declare::Event<void(TObject*)>("OnCreate"),
    }};
    return info;
}

const ClassInfo& GPanel() {
    static const ClassInfo info{"TGPanel", &Control(), {
        Declare::Enum("BevelInner", kBevels),
        Declare::Enum("BevelOuter", kBevels),
        Declare::Int32("BevelWidth"),
        Color("Color_1"),
        Color("Color_2"),
        Color("Color_3"),
        Declare::Bool("Horizontal"),
        Declare::Int32("Percent"),  // painting takes any value: below 0 as 0, 100 and above as 100
    }};
    return info;
}

const ClassInfo& Label() {
    static const ClassInfo info{"TLabel", &Control(), {
        Declare::Enum("Alignment", {"taLeftJustify", "taRightJustify", "taCenter"}),
        Declare::Bool("AutoSize"),
        Declare::Bool("WordWrap"),
    }};
    return info;
}

const ClassInfo& BlinkLabel() {
    // The chain runs TBlinkLabel, TLabel, TControl, TComponent, so only what blinking adds is
    // listed.
    static const ClassInfo info{"TBlinkLabel", &Label(), {
        Color("BlinkColor"),
        Declare::Int32("BlinkRate"),
    }};
    return info;
}

const ClassInfo& FlatButton() {
    static const ClassInfo info{"TFlatButton", &Control(), {
        Color("ColorBorder"),
        Color("ColorDown"),
        Color("ColorFocused"),
    }};
    return info;
}

const ClassInfo& Image() {
    // No settings of its own: the picture is raw data and goes in the separate list for binary
    // entries.
    static const ClassInfo info{"TImage", &Control(), {}, {Declare::Binary("PictureData")}};
    return info;
}

const ClassInfo& PNGButton() {
    static const ClassInfo info{"TPNGButton", &Control(), {
        Declare::Enum("ButtonLayout", {"pbsImageAbove", "pbsImageBelow", "pbsImageLeft", "pbsImageRight"}),
        Declare::Enum("ButtonStyle", {"pbsDefault", "pbsFlat", "pbsNoFrame"}),
        Declare::Int32("CA4D"),
        Declare::Int32("CA5D"),
        Color("corAlpha"),
    }, {Declare::Binary("ImageNormal")}};
    return info;
}

const ClassInfo& Timer() {
    // Descends from TComponent, not TControl, so it has no place, size or parent control. The
    // range of Interval is spelled out because its top, 4294967295, does not fit a signed 32-bit
    // number.
    static const ClassInfo info{"TTimer", &TComponent::StaticClass(), {
        Declare::Bool("Enabled"),
        Declare::Int("Interval", 0, UINT32_MAX),
        Declare::Event<void(TObject*)>("OnTimer"),
    }};
    return info;
}
}  // namespace declared
