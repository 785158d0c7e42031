#pragma once
// A control as a plain model. Dialogs set it, the front (Qt, or none) observes it, tests read it.
// UI thread only: a debug build aborts when a setter runs on another thread than its window's loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/dialog_template.h"

namespace ui {

class Window;

class Control {
 public:
  // TextInserted: a piece went in without the rest of the text changing (see LastInsertion), so a
  // front inserts just that piece and keeps the user's scroll position. Caret: the program moved the
  // caret (a front that reports the user's caret through SetCaret hears its own report echoed).
  // HeadDropped: the oldest text went to keep the text within its scroll-back (see LastHeadDrop), the
  // rest unchanged, so a front removes just that much from the start.
  enum class Field { Text, Enabled, Visible, Items, Selection, Check, Range, Position, TextLimit, Pushed,
                     Picture, Address, Focus, TextInserted, Caret, HeadDropped };

  Control(const ControlTemplate& t);

  ControlKind Kind() const { return Kind_; }
  int Id() const { return Id_; }
  const Rect& Bounds() const { return Bounds_; }
  std::uint32_t Style() const { return Style_; }

  const std::string& Text() const { return Text_; }
  // Replaces the whole text (the text limit binds the user and insertions, not this); a new text puts
  // the caret at the start.
  void SetText(std::string text);

  // Edits, above all the multi-line logs and consoles that grow piece by piece. Positions are byte
  // offsets into Text(); the text limit counts bytes too (0: no limit).
  //
  // InsertText puts a piece at pos (past the end: at the end) without touching the rest. A piece that
  // does not fit under the text limit is cut to what fits (never inside a UTF-8 sequence); a full
  // edit takes nothing. A caret at or after pos moves along with the text behind it, so inserting at
  // the caret leaves the caret just after the piece. Returns the bytes inserted. Observers hear
  // TextInserted, once per insertion that inserted anything.
  std::size_t InsertText(std::size_t pos, std::string_view piece);
  // Inserts at the end; a caret at the end stays at the end.
  std::size_t AppendText(std::string_view piece) { return InsertText(Text_.size(), piece); }
  std::size_t Caret() const { return Caret_; }
  // Past the end: the end. The front calls it when the user moves the caret.
  void SetCaret(std::size_t pos);
  struct Insertion {
    std::size_t Position = 0;
    std::size_t Length = 0;
    bool operator==(const Insertion&) const = default;
  };
  // Where the latest insertion went and how long it was.
  const Insertion& LastInsertion() const { return LastInsertion_; }

  // Scroll-back, for logs that a unit may fill without end: the most bytes the text keeps (0: no
  // bound), the newest kept as a terminal keeps its last lines. An insertion that grows the text past
  // it first goes in whole (observers hear TextInserted), then the oldest text is dropped in one
  // chunk, down to three quarters of the scroll-back, or on to the next line start if one comes within
  // another eighth, else to a character's start (observers hear HeadDropped). So a long stream of small
  // pieces moves about three bytes per byte inserted, never the whole text per piece; a caret in the
  // dropped text goes to the start.
  // It binds the program's insertions only, as the text limit binds the user (SetText is taken whole).
  std::size_t ScrollBack() const { return ScrollBack_; }
  void SetScrollBack(std::size_t bytes);
  // How many bytes the latest drop took from the start of the text.
  std::size_t LastHeadDrop() const { return LastHeadDrop_; }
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

  // Edits: the most characters the user may type, and the most an insertion may grow the text to;
  // 0 for no limit.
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
  friend class Window;
  void Changed(Field f);
  void CheckThread() const;
  void KeepScrollBack();

  ControlKind Kind_;
  int Id_;
  Rect Bounds_;
  std::uint32_t Style_;
  std::string Text_;
  std::size_t Caret_ = 0;
  Insertion LastInsertion_;
  std::size_t ScrollBack_ = 0;
  std::size_t LastHeadDrop_ = 0;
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
  std::thread::id Thread_;  // the UI thread of the window that holds it (none: unchecked)
};

// Tab controls. The display area is where the page of the chosen tab goes: the control's rectangle
// less its tab strip and the border of the pane under it, in the same coordinates as the control's own
// rectangle (its parent's client area, dialog units). The geometry is that of a classic tab control
// in an 8-point dialog font, and the Qt front draws its tab pane to exactly these numbers:
//   - the tab strip is kTabStripHeight high, along the top, or along the bottom with cs::TabsBottom;
//   - the pane's border is kTabBorder wide on all four sides of the pane (on the strip's side it lies
//     between the strip and the display area).
// So tabs on top give {x + 2, y + 14, w - 4, h - 16}; tabs along the bottom {x + 2, y + 2, w - 4, h - 16}.
// A control too small for its strip and border has an empty display area.
inline constexpr int kTabStripHeight = 12;
inline constexpr int kTabBorder = 2;
Rect TabDisplayArea(const Control& tab);

}  // namespace ui
