/*
 * Keeps a control's state and tells one observer about changes. A setter checks the calling
 * thread, stores the new value and only then calls Changed, so the observer runs inside the setter
 * and already reads the new state. Growing text takes a longer path: InsertText reports the piece,
 * then KeepScrollBack may drop the oldest text and report that separately. LastInsertion_ and
 * LastHeadDrop_ carry the details of those two reports, so they are set before them.
 */
#include "ui/control.h"

#include <algorithm>

#include "ui/misuse.h"

namespace ui {

namespace {
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

// The style bits only give the starting state; Enable and Show leave Style_ as it was.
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

void Control::CheckThread() const {
  // A control without a recorded thread passes unchecked.
  if (kCheckMisuse && Thread_ != std::thread::id() && Thread_ != std::this_thread::get_id()) {
    FailLoudly("control " + std::to_string(Id_) + " changed off the UI thread");
  }
}

void Control::SetText(std::string text) {
  CheckThread();
  // The text limit binds what the user types, not what the program sets.
  if (text == Text_) return;
  Text_ = std::move(text);
  Caret_ = 0;
  Changed(Field::Text);
}

std::size_t Control::InsertText(std::size_t pos, std::string_view piece) {
  CheckThread();
  pos = std::min(pos, Text_.size());
  while (pos > 0 && pos < Text_.size() && IsUtf8Continuation(Text_[pos])) --pos;
  std::size_t length = piece.size();
  if (TextLimit_ > 0) {
    const auto limit = static_cast<std::size_t>(TextLimit_);
    const std::size_t room = Text_.size() < limit ? limit - Text_.size() : 0;
    if (length > room) {
      // piece[length] is the first byte left out. With room for 2 bytes of 61 E2 82 AC, 82 is a
      // continuation byte, so length falls to 1 and the whole character stays out.
      length = room;
      while (length > 0 && IsUtf8Continuation(piece[length])) --length;
    }
  }
  if (length == 0) return 0;
  Text_.insert(pos, piece.data(), length);
  if (Caret_ >= pos) Caret_ += length;
  LastInsertion_ = {pos, length};
  Changed(Field::TextInserted);
  // Runs after the report, while LastInsertion_ still matches the text the observer sees.
  KeepScrollBack();
  return length;
}

void Control::SetScrollBack(std::size_t bytes) {
  CheckThread();
  // Text already over the new bound stays until the next insertion.
  ScrollBack_ = bytes;
}

void Control::KeepScrollBack() {
  if (ScrollBack_ == 0 || Text_.size() <= ScrollBack_) return;
  // Keep at most three quarters, so the next drop is a quarter of the scroll-back away.
  const std::size_t keep = ScrollBack_ - ScrollBack_ / 4;
  // With a scroll-back of 1000 and 1100 bytes of text, keep is 750 and cut 350. The text is longer
  // than keep here, so cut is at least 1 and cut - 1 cannot wrap.
  std::size_t cut = Text_.size() - keep;
  // A whole line is better than a line's tail: the first line start within the next eighth.
  const std::size_t reach = std::min(Text_.size(), cut + ScrollBack_ / 8);
  // Starts one byte early: a line end just before the cut is found at 0 and leaves the cut where
  // it is.
  const std::string_view ahead = std::string_view(Text_).substr(cut - 1, reach - (cut - 1));
  if (const std::size_t lineEnd = ahead.find('\n'); lineEnd != std::string_view::npos) {
    cut += lineEnd;
  } else {
    // Never inside a character, nor between the two bytes of a line end.
    while (cut < Text_.size() && (IsUtf8Continuation(Text_[cut]) || (Text_[cut] == '\n' && Text_[cut - 1] == '\r'))) ++cut;
  }
  if (cut == 0) return;
  Text_.erase(0, cut);
  Caret_ = Caret_ > cut ? Caret_ - cut : 0;
  LastHeadDrop_ = cut;
  Changed(Field::HeadDropped);
}

void Control::SetCaret(std::size_t pos) {
  CheckThread();
  pos = std::min(pos, Text_.size());
  if (pos == Caret_) return;
  Caret_ = pos;
  Changed(Field::Caret);
}

Rect TabDisplayArea(const Control& tab) {
  const Rect& r = tab.Bounds();
  const int strip = kTabStripHeight;
  const int top = (tab.Style() & cs::TabsBottom) ? kTabBorder : strip + kTabBorder;
  // A tab control at {10, 20, 100, 80} with tabs on top gives {12, 34, 96, 64}.
  return Rect{r.X + kTabBorder, r.Y + top, std::max(0, r.W - 2 * kTabBorder),
              std::max(0, r.H - strip - 2 * kTabBorder)};
}

void Control::Enable(bool on) {
  CheckThread();
  if (on == Enabled_) return;
  Enabled_ = on;
  Changed(Field::Enabled);
}

void Control::Show(bool on) {
  CheckThread();
  if (on == Visible_) return;
  Visible_ = on;
  Changed(Field::Visible);
}

void Control::SetItems(std::vector<std::string> items) {
  CheckThread();
  Items_ = std::move(items);
  // An index still in range is kept, even if its entry changed. Observers hear only Items, not
  // Selection.
  if (Selection_ >= static_cast<int>(Items_.size())) Selection_ = -1;
  Changed(Field::Items);
}

void Control::AddItem(std::string item) {
  CheckThread();
  Items_.push_back(std::move(item));
  Changed(Field::Items);
}

void Control::ClearItems() {
  CheckThread();
  Items_.clear();
  Selection_ = -1;
  Changed(Field::Items);
}

void Control::SetSelection(int index) {
  CheckThread();
  if (index < -1 || index >= static_cast<int>(Items_.size())) index = -1;
  if (index == Selection_) return;
  Selection_ = index;
  Changed(Field::Selection);
}

void Control::SetCheck(int state) {
  CheckThread();
  if (state == Check_) return;
  Check_ = state;
  Changed(Field::Check);
}

void Control::SetRange(int lo, int hi) {
  CheckThread();
  RangeMin_ = lo;
  RangeMax_ = hi;
  Changed(Field::Range);
}

void Control::SetPosition(int pos) {
  CheckThread();
  if (pos == Position_) return;
  Position_ = pos;
  Changed(Field::Position);
}

void Control::SetTextLimit(int limit) {
  CheckThread();
  // Text already longer than the limit is not cut.
  TextLimit_ = limit;
  Changed(Field::TextLimit);
}

void Control::SetPushed(bool on) {
  CheckThread();
  if (on == Pushed_) return;
  Pushed_ = on;
  Changed(Field::Pushed);
}

void Control::SetPicture(int up, int down) {
  CheckThread();
  Picture_ = up;
  PictureDown_ = down;
  Changed(Field::Picture);
}

void Control::SetAddress(std::array<std::uint8_t, 4> fields) {
  CheckThread();
  if (fields == Address_) return;
  Address_ = fields;
  Changed(Field::Address);
}

}  // namespace ui
