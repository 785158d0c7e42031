// The pure parts of the Qt front: dialog units, keys, window decorations, label texts.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include "support/gui_app.h"
#include "ui/message.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/qt_mapping.h"

namespace {

using ui::qt::DialogBase;

struct UnitCase {
  DialogBase Base;
  ui::Rect Dlu;
  QRect Px;
};

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
  const UnitCase cases[] = {
      // The main menu's size with the classic 6 x 13 base: 253 * 6 / 4 = 379.5 rounds up.
      {{6, 13}, {0, 0, 253, 153}, QRect(0, 0, 380, 249)},
      {{7, 13}, {0, 0, 253, 153}, QRect(0, 0, 443, 249)},
      {{7, 13}, {7, 56, 239, 41}, QRect(12, 91, 418, 67)},
      {{8, 16}, {1, 1, 4, 8}, QRect(2, 2, 8, 16)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::qt::DialogUnitsToPixels(c.Dlu, c.Base), c.Px) << c.Base.X << "x" << c.Base.Y;
  }
}

TEST(DialogUnits, TheDialogFontHasTheBaseUnitsTheLayoutsWereDrawnFor) {
  vqtest::EnsureApplication();
  // Every face a template may name, known or not, comes out as the one condensed face.
  for (const char* face : {"MS Shell Dlg", "MS Sans Serif", "", "No Such Face"}) {
    const QFont font = ui::qt::DialogFontFor(face, 8);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans Condensed")) << face;
    EXPECT_EQ(font.pixelSize(), 11) << face;
  }
  const QFontMetrics metrics(ui::qt::DialogFontFor("MS Shell Dlg", 8));
  const DialogBase base = ui::qt::DialogBaseOf(metrics);
  EXPECT_EQ(base, (DialogBase{6, 13}));
  // The base is the average letter width, rounded, and the font's height.
  const double average =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
  EXPECT_LE(std::abs(base.X - average), 0.5 + 1e-9);
  EXPECT_EQ(base.Y, metrics.height());
  EXPECT_EQ(ui::qt::DialogSizeToPixels(253, 153, base), QSize(380, 249)) << "the main menu";
}

TEST(QtMapping, KeysBecomeTheFrameworksVirtualKeys) {
  struct KeyCase {
    int Qt;
    Qt::KeyboardModifiers Mods;
    std::uintptr_t Key;
    bool Shift;
  };
  const KeyCase cases[] = {
      {Qt::Key_Tab, Qt::NoModifier, ui::VK_TAB, false},
      {Qt::Key_Backtab, Qt::ShiftModifier, ui::VK_TAB, true},
      {Qt::Key_Return, Qt::NoModifier, ui::VK_RETURN, false},
      {Qt::Key_Enter, Qt::KeypadModifier, ui::VK_RETURN, false},
      {Qt::Key_Escape, Qt::NoModifier, ui::VK_ESCAPE, false},
      {Qt::Key_F1, Qt::NoModifier, ui::VK_F1, false},
      {Qt::Key_A, Qt::ShiftModifier, 'A', true},
      {Qt::Key_7, Qt::NoModifier, '7', false},
  };
  for (const auto& c : cases) {
    const auto vk = ui::qt::VirtualKeyOf(c.Qt, c.Mods);
    ASSERT_TRUE(vk.has_value()) << c.Qt;
    EXPECT_EQ(vk->Key, c.Key) << c.Qt;
    EXPECT_EQ(vk->Shift, c.Shift) << c.Qt;
  }
  EXPECT_FALSE(ui::qt::VirtualKeyOf(Qt::Key_Shift, Qt::ShiftModifier).has_value());
}

TEST(QtMapping, WindowDecorationsFollowTheTemplateAndNeverMaximise) {
  const auto menu = ui::qt::WindowFlagsFor(ui::ds::Caption | ui::ds::SysMenu | ui::ds::MinimizeBox);
  EXPECT_TRUE(menu.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(menu.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(menu.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(menu.testFlag(Qt::WindowMaximizeButtonHint));
  const auto plain = ui::qt::WindowFlagsFor(ui::ds::Caption);
  EXPECT_FALSE(plain.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(plain.testFlag(Qt::WindowMinimizeButtonHint));
}

TEST(QtMapping, TextsForLabelsAndMultiLineEdits) {
  EXPECT_EQ(ui::qt::LabelText("&About && more"), QStringLiteral("About & more"));
  EXPECT_EQ(ui::qt::ToWidgetLines("a\r\nb\rc"), QStringLiteral("a\nb\nc"));
  EXPECT_EQ(ui::qt::ToModelLines(QStringLiteral("a\nb")), "a\r\nb");
}

TEST(QtMapping, EditPositionsBetweenModelBytesAndWidgetUnits) {
  struct PositionCase {
    const char* Text;
    std::size_t Byte;
    int Unit;
  };
  const PositionCase cases[] = {
      {"ab", 1, 1},
      {"a\r\nb", 3, 2},            // a line end is two bytes, one unit
      {"a\rb", 2, 2},               // so is a lone carriage return, in one byte
      {"x\xC3\xA9y", 3, 2},         // e acute: two bytes
      {"x\xE2\x82\xACy", 4, 2},     // euro sign: three bytes
      {"x\xF0\x9F\x98\x80y", 5, 3}, // outside the basic plane: four bytes, two units
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ui::qt::WidgetOffset(c.Text, c.Byte), c.Unit);
    EXPECT_EQ(ui::qt::ModelOffset(c.Text, c.Unit), c.Byte);
    // The whole text agrees with what the widget holds.
    const std::string text = c.Text;
    EXPECT_EQ(ui::qt::WidgetOffset(text, text.size()), ui::qt::ToWidgetLines(text).size());
    EXPECT_EQ(ui::qt::ModelOffset(text, static_cast<int>(ui::qt::ToWidgetLines(text).size())), text.size());
  }
  // Inside a line end or a character: the position after it. Past the end: the end.
  EXPECT_EQ(ui::qt::WidgetOffset("a\r\nb", 2), 2);
  EXPECT_EQ(ui::qt::WidgetOffset("x\xE2\x82\xACy", 2), 2);
  EXPECT_EQ(ui::qt::WidgetOffset("ab", 100), 2);
  EXPECT_EQ(ui::qt::ModelOffset("ab", 100), 2u);
}

}  // namespace
