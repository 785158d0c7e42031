#pragma once
// Dialog units to pixels, as the dialog manager converts them: the horizontal base is the average width
// of the 52 letters A-Z a-z in the dialog's font, the vertical base is the font's height;
// x px = x * baseX / 4 and y px = y * baseY / 8 (rounded to the nearest pixel).

#include <QFont>
#include <QRect>
#include <QSize>

#include "ui/dialog_template.h"

class QFontMetrics;

namespace ui::qt {

struct DialogBase {
  int X = 0;  // average letter width, pixels, rounded
  int Y = 0;  // font height, pixels
  bool operator==(const DialogBase&) const = default;
};

// The base units of a font.
DialogBase DialogBaseOf(const QFontMetrics& metrics);
// Pure conversions.
int DluToPxX(int x, const DialogBase& base);
int DluToPxY(int y, const DialogBase& base);
QRect DialogUnitsToPixels(const Rect& r, const DialogBase& base);
QSize DialogSizeToPixels(int w, int h, const DialogBase& base);

// The font we draw a template's font with: "MS Shell Dlg" (and any face that is not installed here)
// becomes DejaVu Sans Condensed at the point size's pixels at 96 dpi (8 points: 11 pixels, base units
// 6 x 13); bold for title lines.
QFont DialogFontFor(const std::string& face, int points, bool bold = false);

}  // namespace ui::qt
