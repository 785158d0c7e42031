#include "ui/control.h"

namespace ui {

Control::Control(const ControlTemplate& t)
    : Kind_(t.Kind),
      Id_(t.Id),
      Bounds_(t.Bounds),
      Style_(t.Style),
      Text_(t.Text),
      Enabled_((t.Style & cs::Disabled) == 0),
      Visible_((t.Style & cs::Hidden) == 0),
      TextLimit_(t.TextLimit),
      Picture_(t.Picture),
      PictureDown_(t.PictureDown) {}

void Control::Changed(Field f) {
  if (Observer_) Observer_(*this, f);
}

void Control::SetText(std::string text) {
  // The text limit binds what the user types, not what the program sets.
  if (text == Text_) return;
  Text_ = std::move(text);
  Changed(Field::Text);
}

void Control::Enable(bool on) {
  if (on == Enabled_) return;
  Enabled_ = on;
  Changed(Field::Enabled);
}

void Control::Show(bool on) {
  if (on == Visible_) return;
  Visible_ = on;
  Changed(Field::Visible);
}

void Control::SetItems(std::vector<std::string> items) {
  Items_ = std::move(items);
  if (Selection_ >= static_cast<int>(Items_.size())) Selection_ = -1;
  Changed(Field::Items);
}

void Control::AddItem(std::string item) {
  Items_.push_back(std::move(item));
  Changed(Field::Items);
}

void Control::ClearItems() {
  Items_.clear();
  Selection_ = -1;
  Changed(Field::Items);
}

void Control::SetSelection(int index) {
  if (index < -1 || index >= static_cast<int>(Items_.size())) index = -1;
  if (index == Selection_) return;
  Selection_ = index;
  Changed(Field::Selection);
}

void Control::SetCheck(int state) {
  if (state == Check_) return;
  Check_ = state;
  Changed(Field::Check);
}

void Control::SetRange(int lo, int hi) {
  RangeMin_ = lo;
  RangeMax_ = hi;
  Changed(Field::Range);
}

void Control::SetPosition(int pos) {
  if (pos == Position_) return;
  Position_ = pos;
  Changed(Field::Position);
}

void Control::SetTextLimit(int limit) {
  TextLimit_ = limit;
  Changed(Field::TextLimit);
}

void Control::SetPushed(bool on) {
  if (on == Pushed_) return;
  Pushed_ = on;
  Changed(Field::Pushed);
}

void Control::SetPicture(int up, int down) {
  Picture_ = up;
  PictureDown_ = down;
  Changed(Field::Picture);
}

void Control::SetAddress(std::array<std::uint8_t, 4> fields) {
  if (fields == Address_) return;
  Address_ = fields;
  Changed(Field::Address);
}

}  // namespace ui
