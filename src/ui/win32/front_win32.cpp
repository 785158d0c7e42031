/*
 * Shows the framework's dialogs as native Windows dialogs and keeps both sides in step. Model
 * changes come in through each control's observer and reach the native control in Sync. User
 * changes come in as dialog messages, go through OnControlCommand or OnControlNotify to
 * UserAction, change the model there and are synced back. Syncing_ and Focusing_ stop one side's
 * change from returning as a new change of the other. Entries_ finds a window's native side by id,
 * Dialogs_ by handle. System message boxes and file dialogs wait in a queue that a posted message
 * empties.
 */
#include "ui/win32/front_win32.h"

#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

#include "ui/services.h"
#include "ui/wide_text.h"
#include "ui/win32/dialog_template_win32.h"

namespace ui::win32 {

namespace {

using Field = Control::Field;

constexpr UINT kRequestMessage = WM_APP + 2;
constexpr wchar_t kRequestClass[] = L"VqFrontRequests";
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The front in use on this thread: the dialog procedure hears from Windows before it knows its dialog.
thread_local Win32Front* tCurrent = nullptr;

// Puts back the value the flag had, not false, so scopes can nest: a Sync inside another leaves
// Syncing_ true for the outer one.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : Flag_(flag), Old_(flag) { Flag_ = true; }
  ~ScopedFlag() { Flag_ = Old_; }

 private:
  bool& Flag_;
  bool Old_;
};

std::wstring WindowText(HWND hwnd) {
  // One unit more for the terminator that GetWindowTextW writes. The final size is the count
  // really copied, as the length asked for first may be larger than the text.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// UTF-16 units of the first bytes of a UTF-8 text, and back.
int Units(const std::string& text, std::size_t bytes) {
  // Converts the prefix to measure it: the first 3 bytes of "aé" are 2 units. Offsets past the end
  // count as the end.
  return static_cast<int>(Widen(std::string_view(text).substr(0, std::min(bytes, text.size()))).size());
}
std::size_t BytesOf(const std::wstring& text, std::size_t units) {
  return Narrow(std::wstring_view(text).substr(0, std::min(units, text.size()))).size();
}

// The Win32 filter of a filter such as "Firmware image (*.vqf)": the text, then its patterns.
std::wstring FilterOf(const std::string& filter) {
  // Stands when the filter has no parentheses with something between them.
  std::string patterns = "*.*";
  // The last pair counts, so parentheses earlier in the text do no harm. "Image (*.bin *.vqf)"
  // gives the patterns "*.bin;*.vqf".
  const auto open = filter.rfind('(');
  const auto close = filter.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open + 1) {
    patterns = filter.substr(open + 1, close - open - 1);
    std::replace(patterns.begin(), patterns.end(), ' ', ';');
  }
  std::wstring out = Widen(filter.empty() ? patterns : filter);
  // The dialog reads pairs of NUL-ended strings up to an empty one, hence one NUL after each half
  // and another to close the list.
  out.push_back(L'\0');
  out += Widen(patterns);
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

}  // namespace

// What the front remembers about one native dialog. Controls and UserDown run parallel to the
// model's control list, so one index serves all three.
struct Win32Front::Entry {
  WindowId Id = 0;
  EventLoop* Loop = nullptr;
  bool TopLevel = false;
  // Set at the first showing, so that a dialog is centred once and later stays where the user
  // moved it.
  bool ShownBefore = false;
  HWND Hwnd = nullptr;
  std::vector<HWND> Controls;  // by index, as Window::Controls()
  std::vector<bool> UserDown;  // picture buttons the user holds down
  std::vector<std::pair<int, std::wstring>> MenuItems;

  // Looks the dialog up by id at each call instead of keeping a pointer to it; callers have to
  // expect null.
  Dialog* Model() const { return Loop ? dynamic_cast<Dialog*>(Loop->Find(Id)) : nullptr; }
};

// A modal window of the system's, opened from the message loop.
struct Win32Front::Request {
  // An id and not a handle, because the owner may be gone by the time the request runs. Zero
  // stands for no owner.
  WindowId Owner = 0;
  std::function<void(HWND owner)> Run;
};

// ---- services ----

class Win32Front::MessageBoxes : public MessageBoxService {
 public:
  explicit MessageBoxes(Win32Front& front) : Front_(front) {}
  // Only queues the box. The text is widened now, since the caller's strings need not outlive this
  // call.
  void Show(Window* owner, const std::string& text, const std::string& caption) override {
    auto request = std::make_unique<Request>();
    // A modal box disables its owner, so the owner has to be the whole top-level window and not a
    // page in it.
    request->Owner = owner && owner->IsCreated() ? owner->TopLevel()->Id() : 0;
    request->Run = [this, text = Widen(text), caption = caption.empty() ? Front_.MessageBoxCaption_ : Widen(caption)](HWND parent) {
      MessageBoxW(parent, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    };
    Front_.Queue(std::move(request));
  }

 private:
  Win32Front& Front_;
};

class Win32Front::FileDialogs : public FileDialogService {
 public:
  explicit FileDialogs(Win32Front& front) : Front_(front) {}
  void OpenFile(Window* owner, const std::string& title, const std::string& filter,
                std::function<void(std::optional<std::string>)> done) override {
    auto request = std::make_unique<Request>();
    request->Owner = owner && owner->IsCreated() ? owner->TopLevel()->Id() : 0;
    request->Run = [title = Widen(title), filter = FilterOf(filter), done = std::move(done)](HWND parent) {
      // Room for a path of 32767 units and its terminator. The buffer must start with a NUL, as
      // the dialog takes what it finds there for the initial file name.
      std::wstring path(32768, L'\0');
      OPENFILENAMEW ofn{};
      ofn.lStructSize = sizeof(ofn);
      ofn.hwndOwner = parent;
      ofn.lpstrFilter = filter.c_str();
      ofn.nFilterIndex = 1;
      ofn.lpstrFile = path.data();
      ofn.nMaxFile = static_cast<DWORD>(path.size());
      ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
      ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
      std::optional<std::string> chosen;
      // c_str() ends the path at its first NUL; the string itself would bring along the unused
      // rest of the buffer. Cancelling and failing both leave chosen empty.
      if (GetOpenFileNameW(&ofn)) chosen = Narrow(path.c_str());
      if (done) done(chosen);
    };
    Front_.Queue(std::move(request));
  }

 private:
  Win32Front& Front_;
};

// ---- Win32Front ----

Win32Front::Win32Front()
    : MessageBoxes_(std::make_unique<MessageBoxes>(*this)), FileDialogs_(std::make_unique<FileDialogs>(*this)) {
  // The file dialog wants COM on its thread, the pictures' decoder too.
  ComStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Registers the tab, progress and IP address classes that the templates name. Creating a dialog
  // fails as a whole when the class of one of its controls is unknown.
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS |
                                            ICC_INTERNET_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  // Page titles: bold, a cell 16 pixels high.
  TitleFont_ = CreateFontW(16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg");
  White_ = CreateSolidBrush(kWhite);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Win32Front::RequestProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kRequestClass;
  RegisterClassExW(&wc);
  // A message-only window: it is never shown and serves just to receive the posted request
  // messages.
  Requests_ = CreateWindowExW(0, kRequestClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  // Until this is set, RequestProc finds no front and leaves the messages of the window's creation
  // to the default procedure.
  SetWindowLongPtrW(Requests_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Needed before the first dialog is made, because DialogProc finds the front through it alone.
  tCurrent = this;
  // Read before SetFront replaces it, so that the destructor can put it back.
  PreviousFront_ = CurrentFront();
  SetFront(this);
  SetMessageBoxService(MessageBoxes_.get());
  SetFileDialogService(FileDialogs_.get());
}

Win32Front::~Win32Front() {
  // A front installed after this one stays in place.
  if (CurrentFront() == this) SetFront(PreviousFront_);
  SetMessageBoxService(nullptr);
  SetFileDialogService(nullptr);
  for (auto& [id, entry] : Entries_) {
    if (Dialog* d = entry->Model()) {
      // The models may live on, and their observers hold this front's address.
      for (auto& c : d->Controls()) c->Observe({});
    }
  }
  for (auto& [id, entry] : Entries_) {
    // Destroying a top-level window takes its pages and the windows it owns with it, so a later
    // entry's handle may already be dead. The maps are emptied only after this loop, since
    // destruction still sends messages to DialogProc.
    if (entry->TopLevel && IsWindow(entry->Hwnd)) DestroyWindow(entry->Hwnd);
  }
  Entries_.clear();
  Dialogs_.clear();
  if (tCurrent == this) tCurrent = nullptr;
  SetWindowLongPtrW(Requests_, GWLP_USERDATA, 0);
  DestroyWindow(Requests_);
  DeleteObject(TitleFont_);
  DeleteObject(White_);
  // Pairs with a successful CoInitializeEx only; after a failed one there is nothing to undo.
  if (ComStarted_) CoUninitialize();
}

void Win32Front::SetMessageBoxCaption(const std::string& caption) { MessageBoxCaption_ = Widen(caption); }

// Does nothing unless the window has a top-level native dialog. Ids from 0xF060 to 0xF06F cannot
// be used: WM_SYSCOMMAND masks the low four bits and would take them for SC_CLOSE.
void Win32Front::AddSystemMenuItem(WindowId window, int id, const std::string& text) {
  Entry* e = Find(window);
  if (!e || !e->TopLevel) return;
  e->MenuItems.emplace_back(id, Widen(text));
  if (HMENU menu = GetSystemMenu(e->Hwnd, FALSE)) {
    // The first item brings the separator that sets the added items apart from the system's own.
    if (e->MenuItems.size() == 1) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), e->MenuItems.back().second.c_str());
  }
}

Win32Front::Entry* Win32Front::Find(WindowId window) const {
  auto it = Entries_.find(window);
  return it == Entries_.end() ? nullptr : it->second.get();
}

Win32Front::Entry* Win32Front::FindByHandle(HWND hwnd) const {
  auto it = Dialogs_.find(hwnd);
  return it == Dialogs_.end() ? nullptr : Find(it->second);
}

// The nearest dialog wins: a control on a page gives the page's entry, not its parent's. index is
// -1 for the dialog itself or a child that is no control of it, and stays untouched when null is
// returned.
Win32Front::Entry* Win32Front::OwnerOf(HWND hwnd, int& index) const {
  // Up from the window to the first dialog of ours; the child of it on the way is the control (an IP
  // address control's fields are windows inside it).
  HWND child = nullptr;
  for (HWND h = hwnd; h; child = h, h = GetParent(h)) {
    if (Entry* e = FindByHandle(h)) {
      index = -1;
      for (std::size_t i = 0; child && i < e->Controls.size(); ++i) {
        if (e->Controls[i] == child) index = static_cast<int>(i);
      }
      return e;
    }
  }
  return nullptr;
}

HWND Win32Front::WindowOf(WindowId window) const {
  Entry* e = Find(window);
  return e ? e->Hwnd : nullptr;
}

// The first control with the id is taken. Null covers an unknown window, an unknown id and a
// control without a native window, so callers need one check.
HWND Win32Front::ControlWindow(WindowId window, int controlId) const {
  Entry* e = Find(window);
  Dialog* d = e ? e->Model() : nullptr;
  if (!d) return nullptr;
  for (std::size_t i = 0; i < d->Controls().size() && i < e->Controls.size(); ++i) {
    if (d->Controls()[i]->Id() == controlId) return e->Controls[i];
  }
  return nullptr;
}

Image Win32Front::Grab(WindowId window) const {
  HWND h = WindowOf(window);
  if (!h) return {};
  // Repaints the dialog and its children at once, so the pixels show the present state and not one
  // still waiting for WM_PAINT.
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // GDI batches drawing calls; they have to be carried out before the pixels are read.
  GdiFlush();
  RECT client;
  GetClientRect(h, &client);
  HDC dc = GetDC(h);
  Image image = ReadPixels(dc, client);
  ReleaseDC(h, dc);
  return image;
}

// Builds the native dialog from the model as it is now, then observes each control. The entry must
// be in place before the create call, because WM_INITDIALOG arrives during it and Attach fills in
// the handles.
void Win32Front::WindowCreated(Window& window) {
  auto* dialog = dynamic_cast<Dialog*>(&window);
  if (!dialog) return;
  const DialogTemplate& t = dialog->Template();
  auto entry = std::make_unique<Entry>();
  entry->Id = window.Id();
  entry->Loop = &window.Loop();
  entry->TopLevel = window.ParentId() == 0;
  HWND parent = nullptr;
  Rect bounds{0, 0, t.Width, t.Height};
  if (entry->TopLevel) {
    if (Entry* owner = Find(window.OwnerId())) parent = owner->Hwnd;
  } else {
    Entry* p = Find(window.ParentId());
    // A page needs its parent's native window; without one it gets no native side either.
    if (!p) return;
    parent = p->Hwnd;
    bounds = window.Bounds();
  }
  std::vector<const Control*> controls;
  for (const auto& c : window.Controls()) controls.push_back(c.get());
  const std::vector<DWORD> native = BuildDialogTemplate(t, dialog->Caption(), bounds, controls);

  // The reference outlasts the move on the next line, since only the pointer moves and not the
  // entry it owns.
  Entry& e = *entry;
  Entries_[window.Id()] = std::move(entry);
  // Attach fills these slots while the dialog is being created, so they have to exist by then.
  e.Controls.assign(controls.size(), nullptr);
  e.UserDown.assign(controls.size(), false);
  HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(native.data()),
                                         parent, &Win32Front::DialogProc, reinterpret_cast<LPARAM>(&e));
  if (!hwnd) {
    Entries_.erase(window.Id());
    return;
  }
  if (t.Icon && e.TopLevel) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    for (auto [which, cx, cy] : {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON}, std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
      // LR_SHARED leaves the icons to the system, so nothing here destroys them.
      if (HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(t.Icon), IMAGE_ICON, GetSystemMetrics(cx),
                                   GetSystemMetrics(cy), LR_DEFAULTCOLOR | LR_SHARED)) {
        SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
      }
    }
  }
  EnableWindow(hwnd, window.IsEnabled());
  // The template is built without WS_VISIBLE, so a page already visible in the model is shown
  // here. A top-level dialog waits for WindowShown.
  if (!e.TopLevel && window.IsVisible()) ShowWindow(hwnd, SW_SHOWNA);

  const WindowId id = window.Id();
  for (std::size_t i = 0; i < window.Controls().size(); ++i) {
    Control& c = *window.Controls()[i];
    // Before SyncAll, because FitToText measures a title in the font the control has at that
    // moment.
    if (c.Style() & cs::Bold) SendMessageW(e.Controls[i], WM_SETFONT, reinterpret_cast<WPARAM>(TitleFont_), FALSE);
    // Captures the id and index instead of the entry, so a notice that comes after the entry is
    // gone finds nothing and ends there.
    c.Observe([this, id, i](Control&, Field f) {
      if (Entry* again = Find(id)) Sync(*again, i, f);
    });
    // Brings over what the template does not carry, such as list items, checks, ranges, pictures
    // and addresses.
    SyncAll(e, i);
  }
}

// Runs inside WM_INITDIALOG. From here on FindByHandle knows the dialog; messages that came
// earlier had no entry.
void Win32Front::Attach(HWND hwnd, Entry& entry) {
  entry.Hwnd = hwnd;
  Dialogs_[hwnd] = entry.Id;
  // The dialog manager made the controls in the template's order, each after the one before.
  std::size_t i = 0;
  for (HWND c = GetWindow(hwnd, GW_CHILD); c && i < entry.Controls.size(); c = GetWindow(c, GW_HWNDNEXT)) {
    entry.Controls[i++] = c;
  }
}

// TextInserted and HeadDropped are left out, as they describe a step from an earlier text. Text
// sends the whole of it, and in a multi-line edit the caret as well.
void Win32Front::SyncAll(Entry& entry, std::size_t index) {
  for (Field f : {Field::Text, Field::Enabled, Field::Visible, Field::Items, Field::Selection, Field::Check,
                  Field::Range, Field::Position, Field::TextLimit, Field::Pushed, Field::Picture, Field::Address}) {
    Sync(entry, index, f);
  }
}

// Acts when the template leaves the width or height at zero, and then sets both from the text.
void Win32Front::FitToText(HWND control, const Control& c) {
  if (c.Bounds().W != 0 && c.Bounds().H != 0) return;
  HDC dc = GetDC(control);
  // A fresh device context has the system font selected, so without this the text would be
  // measured in the wrong one.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  const std::wstring text = Widen(c.Text());
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  SetWindowPos(control, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Copies one field of the model to the native control. Syncing_ is set for the whole call because
// controls answer many of these messages with notifications at once, and UserAction has to tell
// those from the user's doing.
void Win32Front::Sync(Entry& entry, std::size_t index, Field f) {
  Dialog* d = entry.Model();
  if (!d || index >= d->Controls().size() || index >= entry.Controls.size() || !entry.Controls[index]) return;
  const Control& c = *d->Controls()[index];
  HWND h = entry.Controls[index];
  ScopedFlag syncing(Syncing_);
  if (f == Field::Enabled) {
    EnableWindow(h, c.IsEnabled());
    return;
  }
  if (f == Field::Visible) {
    ShowWindow(h, c.IsVisible() ? SW_SHOWNA : SW_HIDE);
    return;
  }
  switch (c.Kind()) {
    case ControlKind::Static:
      if (f == Field::Text) {
        SetWindowTextW(h, Widen(c.Text()).c_str());
        FitToText(h, c);
      }
      break;
    case ControlKind::GroupBox:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      if (f == Field::Text) SetWindowTextW(h, Widen(c.Text()).c_str());
      if (f == Field::Check) SendMessageW(h, BM_SETCHECK, c.Check() ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::Frame:
      break;
    case ControlKind::PushButton:
      if (f == Field::Text) SetWindowTextW(h, Widen(c.Text()).c_str());
      // A button the program shows pressed (the routed input of an output) stays drawn pressed.
      if (f == Field::Pushed) SendMessageW(h, BM_SETSTATE, c.IsPushed() ? TRUE : FALSE, 0);
      break;
    case ControlKind::PictureButton:
      if (f == Field::Text) SetWindowTextW(h, Widen(c.Text()).c_str());
      // Nothing is stored in the native button: repainting makes DrawItem read the model again.
      if (f == Field::Picture || f == Field::Pushed) InvalidateRect(h, nullptr, FALSE);
      break;
    case ControlKind::Picture:
      if (f == Field::Picture) {
        // A picture without a size in the template takes its bitmap's size.
        const SIZE size = c.Picture() ? Pictures_.Size(c.Picture()) : SIZE{0, 0};
        if ((c.Bounds().W == 0 || c.Bounds().H == 0) && size.cx > 0) {
          SetWindowPos(h, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        InvalidateRect(h, nullptr, FALSE);
      }
      break;
    case ControlKind::Edit:
    case ControlKind::MultiEdit: {
      const bool multi = c.Kind() == ControlKind::MultiEdit;
      if (f == Field::Text) {
        const std::wstring text = Widen(c.Text());
        // UserAction syncs the text after each keystroke. Writing an equal text again would throw
        // the caret and the scroll position back.
        if (WindowText(h) != text) {
          // Zero lifts the limit while the program's text goes in; the end of this case sets it
          // again.
          SendMessageW(h, EM_SETLIMITTEXT, 0, 0);
          SetWindowTextW(h, text.c_str());
          if (multi) SendMessageW(h, EM_SETSEL, Units(c.Text(), c.Caret()), Units(c.Text(), c.Caret()));
        }
      } else if (multi && f == Field::TextInserted) {
        const auto [pos, length] = c.LastInsertion();
        // The piece is cut from the model's present text, so a range that reaches past its end is
        // left alone.
        if (pos + length > c.Text().size()) break;
        SCROLLINFO si{sizeof(si), SIF_ALL};
        const bool scrolled = GetScrollInfo(h, SB_VERT, &si);
        // The view follows the end when the last line is in sight: with nMax 99 and a page of 20,
        // position 80 gives 100 and follows, 79 gives 99 and does not. Without a scroll range it
        // follows too.
        const bool followingEnd = !scrolled || si.nPos + static_cast<int>(si.nPage) > si.nMax;
        const int firstLine = static_cast<int>(SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0));
        // A piece at the end (a log's every piece) goes in at the end: no walk through the text before it.
        const int at = pos + length == c.Text().size() ? GetWindowTextLengthW(h) : Units(c.Text(), pos);
        SendMessageW(h, EM_SETLIMITTEXT, 0, 0);
        SendMessageW(h, EM_SETSEL, at, at);
        SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Widen(c.Text().substr(pos, length)).c_str()));
        const int caret = c.Caret() >= c.Text().size() ? GetWindowTextLengthW(h) : Units(c.Text(), c.Caret());
        SendMessageW(h, EM_SETSEL, caret, caret);
        if (followingEnd) {
          SendMessageW(h, WM_VSCROLL, SB_BOTTOM, 0);
        } else {
          // Goes back to the line that was at the top: if that was 12 and is now 15, it scrolls by
          // -3, and a reader further up keeps the place.
          SendMessageW(h, EM_LINESCROLL, 0, firstLine - SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0));
        }
      } else if (multi && f == Field::HeadDropped) {
        // What is left is the model's text, so what goes is the rest.
        const int units = GetWindowTextLengthW(h) - Units(c.Text(), c.Text().size());
        // A control with 1000 units against 800 in the model loses its first 200. Zero or less
        // means there is nothing to drop.
        if (units <= 0) break;
        SendMessageW(h, EM_SETSEL, 0, units);
        SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        const int caret = c.Caret() >= c.Text().size() ? GetWindowTextLengthW(h) : Units(c.Text(), c.Caret());
        SendMessageW(h, EM_SETSEL, caret, caret);
      } else if (multi && f == Field::Caret) {
        const int caret = c.Caret() >= c.Text().size() ? GetWindowTextLengthW(h) : Units(c.Text(), c.Caret());
        SendMessageW(h, EM_SETSEL, caret, caret);
      }
      if (f == Field::Text || f == Field::TextLimit || f == Field::TextInserted) {
        // The limit binds typing only: a longer text from the program is shown whole.
        const int shown = GetWindowTextLengthW(h);
        // With a limit of 16 and 20 units shown, the control gets 20; no limit in the model lifts
        // it. The control counts UTF-16 units, so the limit in bytes is checked in
        // OnControlCommand.
        SendMessageW(h, EM_SETLIMITTEXT, c.TextLimit() > 0 ? std::max(c.TextLimit(), shown) : 0, 0);
      }
      break;
    }
    case ControlKind::ComboBox:
      if (f == Field::Items) {
        SendMessageW(h, CB_RESETCONTENT, 0, 0);
        for (const auto& item : c.Items()) {
          SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
        }
      }
      // Refilling the list clears its choice, so new items need the selection set again. A
      // selection of -1 leaves nothing chosen.
      if (f == Field::Items || f == Field::Selection) SendMessageW(h, CB_SETCURSEL, c.Selection(), 0);
      // A text the program sets shows while no item is chosen (drawn by DrawItem).
      if (f == Field::Text) InvalidateRect(h, nullptr, FALSE);
      break;
    case ControlKind::Tab:
      if (f == Field::Items) {
        SendMessageW(h, TCM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < c.Items().size(); ++i) {
          // A copy of its own, because pszText wants a writable buffer.
          std::wstring label = Widen(c.Items()[i]);
          TCITEMW item{};
          item.mask = TCIF_TEXT;
          item.pszText = label.data();
          SendMessageW(h, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
      }
      if ((f == Field::Items || f == Field::Selection) && c.Selection() >= 0) {
        SendMessageW(h, TCM_SETCURSEL, c.Selection(), 0);
      }
      break;
    case ControlKind::IpAddress:
      if (f == Field::Address) {
        const auto& a = c.Address();
        SendMessageW(h, IPM_SETADDRESS, 0, MAKEIPADDRESS(a[0], a[1], a[2], a[3]));
      }
      break;
    case ControlKind::Progress:
      // Keeps the upper end from falling below the lower: 10 to 5 becomes 10 to 10. The clamp of
      // the position below needs that order as well.
      if (f == Field::Range) SendMessageW(h, PBM_SETRANGE32, c.RangeMin(), std::max(c.RangeMin(), c.RangeMax()));
      if (f == Field::Range || f == Field::Position) {
        SendMessageW(h, PBM_SETPOS, std::clamp(c.Position(), c.RangeMin(), std::max(c.RangeMin(), c.RangeMax())), 0);
      }
      break;
  }
}

// The way from a user's change in a control into the model. act may run handlers that destroy the
// window, so neither e nor d is used after it, and callers do not touch their entry afterwards
// either.
void Win32Front::UserAction(WindowId window, std::size_t index, const std::function<void(Dialog&, Control&)>& act) {
  if (Syncing_) return;  // the control changed because the model did
  Entry* e = Find(window);
  Dialog* d = e ? e->Model() : nullptr;
  if (!d || index >= d->Controls().size()) return;
  act(*d, *d->Controls()[index]);
  // The handler may have left the model as it was (or destroyed the window): show the model again,
  // so the control never keeps a state the program did not take.
  if (Entry* again = Find(window)) {
    for (Field f : {Field::Text, Field::Selection, Field::Check, Field::Address, Field::Pushed}) Sync(*again, index, f);
  }
}

// Turns a native notification into a model change followed by a framework command. The model
// changes first, so the program's handler sees the new state.
void Win32Front::OnControlCommand(Entry& entry, std::size_t index, UINT code) {
  Dialog* d = entry.Model();
  if (!d || index >= d->Controls().size()) return;
  const ControlKind kind = d->Controls()[index]->Kind();
  HWND h = entry.Controls[index];
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::PictureButton:
      if (code == BN_CLICKED) {
        UserAction(entry.Id, index, [](Dialog& dlg, Control& c) { dlg.Command(c.Id(), Notify::Clicked); });
      }
      break;
    case ControlKind::CheckBox:
      if (code == BN_CLICKED) {
        UserAction(entry.Id, index, [](Dialog& dlg, Control& c) {
          // The native box does not toggle by itself; the sync after this action shows the new
          // check.
          c.SetCheck(c.Check() ? 0 : 1);
          dlg.Command(c.Id(), Notify::Clicked);
        });
      }
      break;
    case ControlKind::RadioButton:
      if (code == BN_CLICKED) {
        UserAction(entry.Id, index, [index](Dialog& dlg, Control& c) {
          // Clears the others and sets the clicked one before the command, so the handler finds
          // one button checked in the group.
          for (Control* other : RadioGroup(dlg, index)) other->SetCheck(other == &c ? 1 : 0);
          dlg.Command(c.Id(), Notify::Clicked);
        });
      }
      break;
    case ControlKind::Edit:
    case ControlKind::MultiEdit:
      if (code == EN_CHANGE) {
        UserAction(entry.Id, index, [h, kind](Dialog& dlg, Control& c) {
          const std::wstring text = WindowText(h);
          std::string model = Narrow(text);
          // With a limit of 4 bytes, typing "é" after "abc" makes 5 and is refused. The last
          // condition still lets the user shorten a text that is too long already: from 10 bytes
          // to 9 is accepted.
          if (c.TextLimit() > 0 && model.size() > static_cast<std::size_t>(c.TextLimit()) && model.size() > c.Text().size()) {
            model = c.Text();  // the control has no byte limit of its own; the sync puts the model back
          }
          // An unchanged or refused text sends no command, which also keeps repeated notices
          // quiet.
          const bool edited = model != c.Text();
          if (edited) c.SetText(model);
          if (kind == ControlKind::MultiEdit) {
            DWORD end = 0;
            SendMessageW(h, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&end));
            // The control counts the caret in UTF-16 units and the model in bytes. It is set
            // before the command, so a handler reads the matching position.
            c.SetCaret(BytesOf(text, end));
          }
          if (edited) dlg.Command(c.Id(), Notify::EditChange);
        });
      }
      break;
    case ControlKind::ComboBox: {
      // A choice is made when the user picks an item of the open list (a click, Enter: CBN_SELENDOK, also
      // for the item already chosen) or moves through the closed box; moving through the open list is
      // only looking, as in the Qt front: the choice of a link must not act at the first arrow key.
      const int i = static_cast<int>(SendMessageW(h, CB_GETCURSEL, 0, 0));
      const bool open = SendMessageW(h, CB_GETDROPPEDSTATE, 0, 0) != 0;
      const bool chosen = code == CBN_SELENDOK ||
                          (code == CBN_SELCHANGE && !open && i != d->Controls()[index]->Selection());
      if (chosen) {
        UserAction(entry.Id, index, [i](Dialog& dlg, Control& c) {
          c.SetSelection(i);
          dlg.Command(c.Id(), Notify::SelChange);
        });
      }
      break;
    }
    case ControlKind::IpAddress:
      if (code == EN_CHANGE) {
        DWORD a = 0;
        SendMessageW(h, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a));
        // Only the model is updated; this kind of control sends no command.
        UserAction(entry.Id, index, [a](Dialog&, Control& c) {
          c.SetAddress({static_cast<std::uint8_t>(FIRST_IPADDRESS(a)), static_cast<std::uint8_t>(SECOND_IPADDRESS(a)),
                        static_cast<std::uint8_t>(THIRD_IPADDRESS(a)), static_cast<std::uint8_t>(FOURTH_IPADDRESS(a))});
        });
      }
      break;
    default:
      break;
  }
}

void Win32Front::OnControlNotify(Entry& entry, std::size_t index, const NMHDR& header) {
  Dialog* d = entry.Model();
  if (!d || index >= d->Controls().size()) return;
  const ControlKind kind = d->Controls()[index]->Kind();
  if (kind == ControlKind::Tab && header.code == TCN_SELCHANGE) {
    const int i = static_cast<int>(SendMessageW(header.hwndFrom, TCM_GETCURSEL, 0, 0));
    UserAction(entry.Id, index, [i](Dialog& dlg, Control& c) {
      c.SetSelection(i);
      dlg.Command(c.Id(), Notify::TabSelChange);
    });
  } else if (kind == ControlKind::IpAddress && header.code == IPN_FIELDCHANGED) {
    // Both notices of the IP address control take the same path, so the address is read in one
    // place.
    OnControlCommand(entry, index, EN_CHANGE);
  }
}

// False means the item was not drawn: the control is unknown, its model is gone or its kind is not
// owner-drawn here.
bool Win32Front::DrawItem(Entry& entry, const DRAWITEMSTRUCT& item) {
  int index = -1;
  for (std::size_t i = 0; i < entry.Controls.size(); ++i) {
    if (entry.Controls[i] == item.hwndItem) index = static_cast<int>(i);
  }
  Dialog* d = entry.Model();
  if (!d || index < 0 || static_cast<std::size_t>(index) >= d->Controls().size()) return false;
  Control& c = *d->Controls()[static_cast<std::size_t>(index)];
  HDC dc = item.hDC;
  const RECT& r = item.rcItem;
  switch (c.Kind()) {
    case ControlKind::Picture:
      FillRect(dc, &r, White_);
      if (c.Picture()) Pictures_.Draw(dc, c.Picture(), r.left, r.top, r);
      return true;
    case ControlKind::PictureButton: {
      const bool held = (item.itemState & ODS_SELECTED) != 0;
      // BN_CLICKED comes only once a click is complete, so the press is read from the drawing
      // state. Comparing with UserDown reports each change once, though SetPushed itself asks for
      // another repaint.
      if (held != entry.UserDown[static_cast<std::size_t>(index)] && !Syncing_) {
        // The user holds the button down or lets it go: the model says so, as a press does.
        entry.UserDown[static_cast<std::size_t>(index)] = held;
        c.SetPushed(held);
      }
      // The down picture needs an id and a bitmap that loads; otherwise the up picture is drawn
      // for the pressed state too.
      const int picture = (held || c.IsPushed()) && c.PictureDown() && Pictures_.Bitmap(c.PictureDown())
                              ? c.PictureDown()
                              : c.Picture();
      FillRect(dc, &r, White_);
      if (picture && Pictures_.Bitmap(picture)) {
        // No focus or disabled picture: the up picture stands for them.
        Pictures_.Draw(dc, picture, r.left, r.top, r);
      } else {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        RECT text = r;
        const std::wstring label = Widen(c.Text());
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      }
      return true;
    }
    case ControlKind::ComboBox: {
      std::wstring text;
      // An item of -1 is the closed box with nothing chosen, or an empty list.
      if (item.itemID == static_cast<UINT>(-1)) {
        // No item chosen: the program's own text, if any.
        if (c.Selection() < 0) text = Widen(c.Text());
      } else {
        const auto length = SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
        // An error comes back as a negative length and leaves the text empty. The extra unit below
        // takes the terminator and is cut off again.
        if (length > 0) {
          text.resize(static_cast<std::size_t>(length) + 1);
          SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
          text.resize(static_cast<std::size_t>(length));
        }
      }
      const bool selected = (item.itemState & ODS_SELECTED) != 0;
      FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(!IsWindowEnabled(item.hwndItem) ? COLOR_GRAYTEXT
                                   : selected                    ? COLOR_HIGHLIGHTTEXT
                                                                 : COLOR_WINDOWTEXT));
      RECT textRect = r;
      textRect.left += 2;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
      return true;
    }
    default:
      return false;
  }
}

// Serves all dialogs of the thread's front. NativeDepth_ counts nested calls, because a handler
// can cause further messages; windows given up meanwhile are destroyed when the outermost call is
// done.
INT_PTR CALLBACK Win32Front::DialogProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  Win32Front* front = tCurrent;
  if (!front) return FALSE;
  if (msg == WM_INITDIALOG) {
    // The parameter is the entry that WindowCreated passed to the create call.
    front->Attach(hwnd, *reinterpret_cast<Entry*>(l));
    return FALSE;  // the framework places the focus
  }
  ++front->NativeDepth_;
  const INT_PTR result = front->OnDialogMessage(hwnd, msg, w, l);
  if (--front->NativeDepth_ == 0 && !front->DestroyLater_.empty()) {
    std::vector<HWND> gone;
    // The list is emptied before the loop because DestroyWindow enters this procedure again, and
    // that call must not walk the same handles.
    gone.swap(front->DestroyLater_);
    for (HWND h : gone) {
      // Destroying a parent may have taken this window along already.
      if (IsWindow(h)) DestroyWindow(h);
    }
  }
  return result;
}

// Measuring and colours are answered before the entry is looked up: Windows asks for the height of
// combo box items before WM_INITDIALOG, when no handle is known yet.
INT_PTR Win32Front::OnDialogMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_MEASUREITEM: {
      // Combo box entries: a line of the dialog's font.
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      HDC dc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(hwnd, dc);
      item->itemHeight = static_cast<UINT>(tm.tmHeight);
      return TRUE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The dialogs are white, as the pictures' edges are.
      SetBkColor(reinterpret_cast<HDC>(w), kWhite);
      // For the colour messages a dialog procedure returns the brush itself. The front keeps it
      // and deletes it in its destructor.
      return reinterpret_cast<INT_PTR>(White_);
    default:
      break;
  }
  Entry* e = FindByHandle(hwnd);
  if (!e) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      int index = -1;
      auto* control = reinterpret_cast<HWND>(l);
      // Without a control handle the command comes from a menu or an accelerator and is not
      // handled here.
      if (!control || OwnerOf(control, index) != e || index < 0) return FALSE;
      OnControlCommand(*e, static_cast<std::size_t>(index), HIWORD(w));
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      int index = -1;
      if (OwnerOf(header->hwndFrom, index) != e || index < 0) return FALSE;
      OnControlNotify(*e, static_cast<std::size_t>(index), *header);
      return FALSE;
    }
    case WM_DRAWITEM:
      return DrawItem(*e, *reinterpret_cast<const DRAWITEMSTRUCT*>(l)) ? TRUE : FALSE;
    case WM_SYSCOMMAND: {
      // The system keeps the low four bits for itself, so 0xF063 still means SC_CLOSE, 0xF060.
      const UINT_PTR id = w & 0xFFF0;
      Dialog* d = e->Model();
      if (!d) return FALSE;
      if (id == SC_CLOSE) {
        d->SysCommand(SC_CLOSE);  // the dialog decides, as on any framework window
        return TRUE;
      }
      for (const auto& [item, text] : e->MenuItems) {
        if (static_cast<UINT_PTR>(item) == w) {
          // The handler may destroy the window and this list with it, so the loop must end right
          // after the call.
          d->SysCommand(w);
          return TRUE;
        }
      }
      return FALSE;
    }
    case WM_CLOSE:
      if (Dialog* d = e->Model()) d->SysCommand(SC_CLOSE);
      // Reporting the message as handled keeps the default close away: the window goes when the
      // model's does.
      return TRUE;
    default:
      return FALSE;
  }
}

// A page is shown without activation and lifted above its siblings, such as the tab control it
// lies on. A top-level dialog is centred the first time, then activated and given the model's
// focus.
void Win32Front::WindowShown(Window& window, bool on) {
  Entry* e = Find(window.Id());
  if (!e || !e->Hwnd) return;
  HWND h = e->Hwnd;
  if (!e->TopLevel) {
    ShowWindow(h, on ? SW_SHOWNA : SW_HIDE);
    if (on) SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return;
  }
  if (!on) {
    ShowWindow(h, SW_HIDE);
    return;
  }
  if (!e->ShownBefore) {
    // Centred over the owner, or on the screen's work area.
    e->ShownBefore = true;
    RECT area{};
    Entry* owner = Find(window.OwnerId());
    if (owner && owner->Hwnd) {
      GetWindowRect(owner->Hwnd, &area);
    } else {
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT mine;
    GetWindowRect(h, &mine);
    const int x = (area.left + area.right - (mine.right - mine.left)) / 2;
    const int y = (area.top + area.bottom - (mine.bottom - mine.top)) / 2;
    // A width of 400 in an area from 0 to 1920 starts at 760. A width of 2000 would start at -40,
    // so the maximum holds the left edge at 0 and the top-left corner stays in view.
    SetWindowPos(h, nullptr, std::max<int>(x, area.left), std::max<int>(y, area.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(h, SW_SHOW);
  SetForegroundWindow(h);
  // Last, because activating the window moves the focus too and would replace the model's choice.
  if (auto* d = dynamic_cast<Dialog*>(&window)) ApplyFocus(*d);
}

void Win32Front::WindowEnabled(Window& window, bool on) {
  Entry* e = Find(window.Id());
  if (!e || !e->Hwnd) return;
  EnableWindow(e->Hwnd, on);
  // A modal window has just ended: its owner takes the keyboard back.
  if (on && e->TopLevel && IsWindowVisible(e->Hwnd)) {
    SetForegroundWindow(e->Hwnd);
    SetActiveWindow(e->Hwnd);
  }
}

void Win32Front::WindowMoved(Window& window) {
  Entry* e = Find(window.Id());
  if (!e || !e->Hwnd) return;
  RECT r{window.Bounds().X, window.Bounds().Y, window.Bounds().X + window.Bounds().W,
         window.Bounds().Y + window.Bounds().H};
  // The bounds are in dialog units; this turns them into pixels by the font of this dialog.
  MapDialogRect(e->Hwnd, &r);
  if (e->TopLevel) {
    // Where a top-level window stands is the user's business; its size is ours.
    RECT frame{0, 0, r.right - r.left, r.bottom - r.top};
    // The bounds describe the client area, so the caption and borders of the actual style are
    // added to get the outer size.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(e->Hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(e->Hwnd, GWL_EXSTYLE)));
    SetWindowPos(e->Hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(e->Hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Hides the window at once, so it is gone for the user even when its destruction has to wait for
// DialogProc to unwind.
void Win32Front::DestroyLater(HWND hwnd) {
  if (!hwnd) return;
  ShowWindow(hwnd, SW_HIDE);
  if (NativeDepth_ > 0) {
    DestroyLater_.push_back(hwnd);  // its procedure, or its parent's, is running right now
  } else {
    DestroyWindow(hwnd);
  }
}

void Win32Front::WindowDestroyed(Window& window) {
  auto it = Entries_.find(window.Id());
  if (it == Entries_.end()) return;
  // Out of both maps before the window is destroyed, so messages sent on the way find no entry and
  // get the default handling.
  std::unique_ptr<Entry> entry = std::move(it->second);
  Entries_.erase(it);
  Dialogs_.erase(entry->Hwnd);
  for (auto& c : window.Controls()) c->Observe({});
  // Windows can give the same handle value to a new window, and AfterMessage would then miss that
  // the focus moved.
  if (LastFocus_ && (LastFocus_ == entry->Hwnd || IsChild(entry->Hwnd, LastFocus_))) LastFocus_ = nullptr;
  DestroyLater(entry->Hwnd);
}

void Win32Front::CaptionChanged(Dialog& dialog) {
  if (Entry* e = Find(dialog.Id()); e && e->Hwnd && e->TopLevel) {
    SetWindowTextW(e->Hwnd, Widen(dialog.Caption()).c_str());
  }
}

void Win32Front::FocusChanged(Dialog& top) { ApplyFocus(top); }

// Carries the model's focus to the native control. The target names its own window, so it may lie
// on a page of this dialog. A target without a native control leaves the focus where it is.
void Win32Front::ApplyFocus(Dialog& top) {
  const Dialog::FocusTarget target = top.Focus();
  HWND h = ControlWindow(target.Window, target.ControlId);
  if (!h) return;
  // Keeps AfterMessage from taking this move for one of the user's, should messages be dispatched
  // meanwhile.
  ScopedFlag focusing(Focusing_);
  ::SetFocus(h);
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (lstrcmpiW(cls, L"Edit") == 0) SendMessageW(h, EM_SETSEL, 0, -1);  // as a dialog tabs into an edit
  // Asks again where the focus is, because an IP address control passes it on to one of its
  // fields.
  LastFocus_ = GetFocus();
}

// Offers a key press to the framework before the control sees it. True means it was used, and the
// message loop then drops the message.
bool Win32Front::TranslateKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  int index = -1;
  Entry* e = OwnerOf(msg.hwnd, index);
  Dialog* d = e ? e->Model() : nullptr;
  if (!d) return false;
  // An open drop-down list keeps its keys.
  if (index >= 0 && d->Controls()[static_cast<std::size_t>(index)]->Kind() == ControlKind::ComboBox &&
      SendMessageW(e->Controls[static_cast<std::size_t>(index)], CB_GETDROPPEDSTATE, 0, 0)) {
    return false;
  }
  const auto vk = static_cast<std::uintptr_t>(msg.wParam);
  // Only these keys are offered, as plain Windows key codes; letters and digits have the codes of
  // their ASCII capitals and digits. The rest, such as punctuation, goes straight to the control.
  const bool named = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || (vk >= VK_F1 && vk <= VK_F1 + 11) ||
                     vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_SPACE ||
                     (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
  if (!named) return false;
  // The sign bit of the key state tells that Shift is down.
  return HandleKeyDown(*d, vk, GetKeyState(VK_SHIFT) < 0);
}

// Finds focus moves made by the user, by comparing the focus with the last one known after each
// dispatched message, and reports them to the model. Moves made by ApplyFocus are already recorded
// and pass unnoticed.
void Win32Front::AfterMessage() {
  HWND now = GetFocus();
  if (now == LastFocus_ || Focusing_) return;
  LastFocus_ = now;
  int index = -1;
  Entry* e = now ? OwnerOf(now, index) : nullptr;
  Dialog* d = e ? e->Model() : nullptr;
  if (!d || index < 0) return;
  const Control& c = *d->Controls()[static_cast<std::size_t>(index)];
  // The model names its focus by control id, and by convention -1 is given to controls that nobody
  // refers to.
  if (c.Id() == -1) return;
  ScopedFlag focusing(Focusing_);
  d->SetFocus(d->Id(), c.Id());
}

// Posting lets the caller return first, so the system's modal loop does not run inside the caller.
// A run empties the whole queue, and messages left over then find nothing to do.
void Win32Front::Queue(std::unique_ptr<Request> request) {
  Pending_.push_back(std::move(request));
  PostMessageW(Requests_, kRequestMessage, 0, 0);
}

LRESULT CALLBACK Win32Front::RequestProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* front = reinterpret_cast<Win32Front*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (front && msg == kRequestMessage) {
    front->RunRequests();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

void Win32Front::RunRequests() {
  // One system modal window at a time: a request made while one is open waits for it to close.
  if (InRequest_) return;
  // A system dialog runs its own message loop, so another request message can get here while Run
  // is still going on.
  ScopedFlag running(InRequest_);
  // Looks at the queue again after each request, which picks up those whose own message arrived
  // during a modal window and was turned away.
  while (!Pending_.empty()) {
    // Taken off the queue before it runs, since Run can lead to new requests that make the vector
    // move its elements.
    std::unique_ptr<Request> request = std::move(Pending_.front());
    Pending_.erase(Pending_.begin());
    Entry* owner = Find(request->Owner);
    request->Run(owner ? owner->Hwnd : nullptr);
  }
}

}  // namespace ui::win32
