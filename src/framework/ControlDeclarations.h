// The settings of the forms, controls and timer, declared in portable code: their Win32 run-time
// tables are bound to these declarations, and wres checks window descriptions against them.
#pragma once
#include "Components.h"

using TColor = int32_t;
// Colours with names in the resource; the high bit marks a system colour (its index below).
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clSilver = 0xC0C0C0, clGray = 0x808080, clRed = 0x0000FF,
                 clYellow = 0x00FFFF, clBtnFace = static_cast<TColor>(0x8000000F), clWindowText = static_cast<TColor>(0x80000008);

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TMouseEvent = TEvent<void(TObject*, TMouseButton, uint32_t, int, int)>;

namespace declared {
const ClassInfo& Font();
const ClassInfo& Control();
const ClassInfo& Form();
const ClassInfo& GPanel();
const ClassInfo& Label();
const ClassInfo& BlinkLabel();
const ClassInfo& FlatButton();
const ClassInfo& Image();
const ClassInfo& PNGButton();
const ClassInfo& Timer();
}  // namespace declared
