#include "ui/qt/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <cmath>

namespace ui::qt {

namespace {
// Rounds a * b / c to the nearest integer, halves away from zero (as MulDiv does).
int MulDiv(int a, int b, int c) {
  const long long n = static_cast<long long>(a) * b;
  return static_cast<int>(n >= 0 ? (2 * n + c) / (2 * c) : -((-2 * n + c) / (2 * c)));
}
}  // namespace

DialogBase DialogBaseOf(const QFontMetrics& metrics) {
  const int width52 = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average over 52 letters, rounded to whole pixels.
  return DialogBase{(width52 / 26 + 1) / 2, metrics.height()};
}

int DluToPxX(int x, const DialogBase& base) { return MulDiv(x, base.X, 4); }
int DluToPxY(int y, const DialogBase& base) { return MulDiv(y, base.Y, 8); }

QRect DialogUnitsToPixels(const Rect& r, const DialogBase& base) {
  return QRect(DluToPxX(r.X, base), DluToPxY(r.Y, base), DluToPxX(r.W, base), DluToPxY(r.H, base));
}

QSize DialogSizeToPixels(int w, int h, const DialogBase& base) {
  return QSize(DluToPxX(w, base), DluToPxY(h, base));
}

QFont DialogFontFor(const std::string& face, int points, bool bold) {
  // The templates name faces that do not exist here. DejaVu Sans Condensed stands in: at the 11 pixels
  // of 8 points at 96 dpi its base units are 6 x 13, those the layouts and pictures were drawn for
  // (DejaVu Sans would make every dialog 7/6 as wide). Sized in pixels, so no screen changes a layout.
  QString family = QString::fromStdString(face);
  if (family.isEmpty() || family == QLatin1String("MS Shell Dlg") ||
      family == QLatin1String("MS Sans Serif") || !QFontDatabase::hasFamily(family)) {
    family = QStringLiteral("DejaVu Sans Condensed");
    if (!QFontDatabase::hasFamily(family)) family = QStringLiteral("DejaVu Sans");
  }
  QFont font(family);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0))));
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace ui::qt
