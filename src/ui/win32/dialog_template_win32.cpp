/*
 * Translates framework style bits into native classes and styles, and serialises a dialog with its
 * controls into the word stream of an extended dialog template. BuildDialogTemplate writes the
 * header, then one item per control in the order given, with class and style from NativeControlOf.
 * The order and width of the fields are the format itself: one word too many or too few shifts
 * whatever follows.
 */
#include "ui/win32/dialog_template_win32.h"


#include <cstring>

#include "ui/wide_text.h"

namespace ui::win32 {

namespace {

// Center wins when both bits are set; with neither the text is left-aligned.
DWORD TextAlignment(std::uint32_t style, DWORD left, DWORD center, DWORD right) {
  if (style & cs::Center) return center;
  if (style & cs::Right) return right;
  return left;
}

// Appends WORDs and keeps the DWORD alignment the items need.
class TemplateWriter {
 public:
  void Word(WORD w) { Words_.push_back(w); }
  // Low word first, so that the copy in Take restores the value: 0x00010002 goes in as 0x0002,
  // 0x0001.
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  // The cast through short keeps the bits of negative coordinates: -1 is written as 0xFFFF.
  void Short(int v) { Word(static_cast<WORD>(static_cast<short>(v))); }
  // An empty string becomes a single zero word, which still has to be there.
  void String(const std::wstring& s) {
    for (wchar_t c : s) Word(static_cast<WORD>(c));
    Word(0);
  }
  void AlignDword() {
    if (Words_.size() % 2) Word(0);
  }
  // Pads before halving, so no last word is lost: 13 words become 14, then 7 DWORDs. Returning
  // DWORDs gives the buffer the alignment that a vector of WORD does not promise.
  std::vector<DWORD> Take() {
    AlignDword();
    std::vector<DWORD> out(Words_.size() / 2);
    std::memcpy(out.data(), Words_.data(), out.size() * sizeof(DWORD));
    return out;
  }

 private:
  std::vector<WORD> Words_;
};

}  // namespace

// Starts from the bits common to all kinds, then adds those of the kind. Tab stops are opt-out,
// and kinds that take no keyboard input ignore the bit.
NativeControl NativeControlOf(ControlKind kind, std::uint32_t style) {
  NativeControl n;
  DWORD s = WS_CHILD;
  if (!(style & cs::Hidden)) s |= WS_VISIBLE;
  if (style & cs::Disabled) s |= WS_DISABLED;
  const bool tabStop = !(style & cs::NoTabStop);
  switch (kind) {
    case ControlKind::Static:
      n.Class = L"Static";
      s |= TextAlignment(style, SS_LEFT, SS_CENTER, SS_RIGHT);
      break;
    case ControlKind::GroupBox:
      n.Class = L"Button";
      s |= BS_GROUPBOX;
      break;
    case ControlKind::Frame:
      n.Class = L"Static";
      s |= (style & cs::BlackFrame) ? SS_BLACKFRAME : SS_ETCHEDFRAME;
      break;
    case ControlKind::PushButton:
      n.Class = L"Button";
      s |= ((style & cs::Default) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (tabStop ? WS_TABSTOP : 0);
      break;
    case ControlKind::PictureButton:
      n.Class = L"Button";
      s |= BS_OWNERDRAW | (tabStop ? WS_TABSTOP : 0);
      break;
    case ControlKind::Edit:
      n.Class = L"Edit";
      s |= ES_AUTOHSCROLL | TextAlignment(style, ES_LEFT, ES_CENTER, ES_RIGHT) | (tabStop ? WS_TABSTOP : 0);
      if (style & cs::ReadOnly) s |= ES_READONLY;
      if (style & cs::Number) s |= ES_NUMBER;
      n.ExStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::MultiEdit:
      n.Class = L"Edit";
      // ES_WANTRETURN makes Enter start a new line instead of pressing the default button;
      // ES_NOHIDESEL keeps the selection visible without the focus.
      s |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL | (tabStop ? WS_TABSTOP : 0);
      if (style & cs::ReadOnly) s |= ES_READONLY;
      if (style & cs::VScroll) s |= WS_VSCROLL;
      if (style & cs::AutoHScroll) s |= ES_AUTOHSCROLL;
      n.ExStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::ComboBox:
      // Drawn by the front, so a text the program sets shows while no item is chosen.
      n.Class = L"ComboBox";
      // CBS_HASSTRINGS makes the owner-drawn list store its strings, so that drawing can ask for
      // them back.
      s |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | (tabStop ? WS_TABSTOP : 0);
      break;
    case ControlKind::CheckBox:
      n.Class = L"Button";
      s |= BS_CHECKBOX | (tabStop ? WS_TABSTOP : 0);  // the model toggles, not the button
      break;
    case ControlKind::RadioButton:
      n.Class = L"Button";
      s |= BS_RADIOBUTTON;  // the group is the template's, kept by the model
      // Only a button that starts a group gets a tab stop, so Tab enters the group once instead of
      // visiting each button.
      if (style & cs::Group) s |= WS_GROUP | (tabStop ? WS_TABSTOP : 0);
      break;
    case ControlKind::Tab:
      n.Class = WC_TABCONTROLW;
      // Clipping keeps the tab control from painting over the page dialogs, which are its siblings
      // above it.
      s |= WS_CLIPSIBLINGS | (tabStop ? WS_TABSTOP : 0);
      if (style & cs::TabsBottom) s |= TCS_BOTTOM;
      break;
    case ControlKind::IpAddress:
      n.Class = WC_IPADDRESSW;
      s |= tabStop ? WS_TABSTOP : 0;
      break;
    case ControlKind::Progress:
      n.Class = PROGRESS_CLASSW;
      n.ExStyle = 0;
      s |= WS_BORDER;
      break;
    case ControlKind::Picture:
      n.Class = L"Static";
      s |= SS_OWNERDRAW;  // 1:1 from the corner and cut at the edges
      break;
  }
  n.Style = s;
  return n;
}

DWORD DialogStyleOf(std::uint32_t dialogStyle) {
  DWORD s = DS_SETFONT | DS_SHELLFONT;
  s |= (dialogStyle & ds::Child) ? (WS_CHILD | DS_CONTROL) : WS_POPUP;
  if (dialogStyle & ds::Visible) s |= WS_VISIBLE;
  if (dialogStyle & ds::Disabled) s |= WS_DISABLED;
  if (dialogStyle & ds::Caption) s |= WS_CAPTION;
  if (dialogStyle & ds::SysMenu) s |= WS_SYSMENU;
  if (dialogStyle & ds::MinimizeBox) s |= WS_MINIMIZEBOX;
  if (dialogStyle & ds::ModalFrame) s |= DS_MODALFRAME;
  return s;
}

std::vector<DWORD> BuildDialogTemplate(const DialogTemplate& t, const std::string& caption, const Rect& bounds,
                                       const std::vector<const Control*>& controls) {
  TemplateWriter w;
  w.Word(1);       // dlgVer
  w.Word(0xFFFF);  // signature: the extended template
  w.Dword(0);      // helpID
  // Lets keyboard navigation go into a page's controls from the parent dialog.
  w.Dword((t.Style & ds::Child) ? WS_EX_CONTROLPARENT : 0);
  // The front shows the window when the framework does.
  w.Dword(DialogStyleOf(t.Style) & ~WS_VISIBLE);
  w.Word(static_cast<WORD>(controls.size()));
  w.Short(bounds.X);
  w.Short(bounds.Y);
  w.Short(bounds.W);
  w.Short(bounds.H);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.String(Widen(caption));
  // The font fields are expected here because DialogStyleOf sets DS_SETFONT for each dialog.
  w.Word(static_cast<WORD>(t.FontPoints));
  w.Word(FW_NORMAL);
  w.Word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, charset
  w.String(Widen(t.FontFace));
  for (const Control* c : controls) {
    // Items must start on a DWORD boundary, and the strings before them can end on an odd word.
    w.AlignDword();
    NativeControl n = NativeControlOf(c->Kind(), c->Style());
    // The style bits give only the starting state; what the control says now replaces them.
    n.Style = (n.Style & ~(WS_VISIBLE | WS_DISABLED)) | (c->IsVisible() ? WS_VISIBLE : 0) |
              (c->IsEnabled() ? 0 : WS_DISABLED);
    w.Dword(0);  // helpID
    w.Dword(n.ExStyle);
    w.Dword(n.Style);
    const Rect& r = c->Bounds();
    w.Short(r.X);
    w.Short(r.Y);
    w.Short(r.W);
    w.Short(r.H);
    w.Dword(static_cast<DWORD>(c->Id()));
    w.String(n.Class);
    // Pictures and lists get their content from the front; texts go in now.
    const bool hasText = c->Kind() != ControlKind::Picture && c->Kind() != ControlKind::ComboBox &&
                         c->Kind() != ControlKind::IpAddress && c->Kind() != ControlKind::Progress &&
                         c->Kind() != ControlKind::Tab;
    w.String(hasText ? Widen(c->Text()) : std::wstring());
    w.Word(0);  // no creation data
  }
  return w.Take();
}

}  // namespace ui::win32
