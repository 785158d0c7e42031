#pragma once
// A control as a plain model. Dialogs set it, the front (Qt, or none) observes it, tests read it.
// UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialog_template.h"

namespace ui {

class Control {
 public:
  enum class Field { Text, Enabled, Visible, Items, Selection, Check, Range, Position, TextLimit, Pushed,
                     Picture, Address, Focus };

  Control(const ControlTemplate& t);

  ControlKind Kind() const { return Kind_; }
  int Id() const { return Id_; }
  const Rect& Bounds() const { return Bounds_; }
  std::uint32_t Style() const { return Style_; }

  const std::string& Text() const { return Text_; }
  void SetText(std::string text);
  bool IsEnabled() const { return Enabled_; }
  void Enable(bool on);
  bool IsVisible() const { return Visible_; }
  void Show(bool on);

  // Combo box entries or tab labels.
  const std::vector<std::string>& Items() const { return Items_; }
  void SetItems(std::vector<std::string> items);
  void AddItem(std::string item);
  void ClearItems();
  int Selection() const { return Selection_; }  // -1: none
  void SetSelection(int index);

  // Check box and radio button: 0 unchecked, 1 checked.
  int Check() const { return Check_; }
  void SetCheck(int state);

  // Progress bar.
  int RangeMin() const { return RangeMin_; }
  int RangeMax() const { return RangeMax_; }
  void SetRange(int lo, int hi);
  int Position() const { return Position_; }
  void SetPosition(int pos);

  // Edits: the most characters the user may type; 0 for no limit.
  int TextLimit() const { return TextLimit_; }
  void SetTextLimit(int limit);

  // Picture button: shown pressed while the user holds it down.
  bool IsPushed() const { return Pushed_; }
  void SetPushed(bool on);
  int Picture() const { return Picture_; }
  int PictureDown() const { return PictureDown_; }
  void SetPicture(int up, int down = 0);

  // IPv4 address control: the four fields, the first field first.
  const std::array<std::uint8_t, 4>& Address() const { return Address_; }
  void SetAddress(std::array<std::uint8_t, 4> fields);

  // The front's observer: called after each change of a field.
  void Observe(std::function<void(Control&, Field)> observer) { Observer_ = std::move(observer); }

 private:
  void Changed(Field f);

  ControlKind Kind_;
  int Id_;
  Rect Bounds_;
  std::uint32_t Style_;
  std::string Text_;
  bool Enabled_;
  bool Visible_;
  std::vector<std::string> Items_;
  int Selection_ = -1;
  int Check_ = 0;
  int RangeMin_ = 0, RangeMax_ = 100, Position_ = 0;
  int TextLimit_;
  bool Pushed_ = false;
  int Picture_, PictureDown_;
  std::array<std::uint8_t, 4> Address_{0, 0, 0, 0};
  std::function<void(Control&, Field)> Observer_;
};

}  // namespace ui
