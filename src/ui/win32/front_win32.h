#pragma once
// The Win32 front of the window framework: every framework dialog becomes a native dialog built in
// memory from its template (DLGTEMPLATEEX, the template's font, style bits and dialog units), every
// control the Windows control of its kind, bound to its ui::Control both ways.
//
// Usage (vqmanager's main on Windows):
//
//   ui::SteadyClock clock;
//   ui::EventLoop loop(clock);
//   ui::win32::Win32EventPump pump(loop);  // event_pump_win32.h
//   ui::win32::Win32Front front;           // installs itself as ui::Front and as the message box and
//                                          // file dialog services; uninstalls them when destroyed
//   ui::OpenModal(nullptr, std::make_unique<MainMenu>(), [](int) { PostQuitMessage(0); });
//   front.AddSystemMenuItem(menuId, 16, "&About ...");   // the window's system menu -> SysCommand(16)
//   return ui::win32::RunMessageLoop(&front);
//
// No nested loop runs the framework: modal dialogs are modeless native dialogs whose owner the
// framework disables. Message boxes (MessageBoxW) and the file-open dialog (GetOpenFileNameW) are the
// system's own modal windows: they open from the message loop after the framework's run that asked for
// them, one at a time, and answer through their callbacks.
//
// Pictures are the program's RCDATA resources (pictures_win32.h). UI thread only.

#include "ui/win32/windows_headers.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/front.h"
#include "ui/win32/pictures_win32.h"
#include "ui/window.h"

namespace ui::win32 {

class Win32Front : public Front {
 public:
  Win32Front();
  ~Win32Front() override;
  Win32Front(const Win32Front&) = delete;
  Win32Front& operator=(const Win32Front&) = delete;

  // The caption of a message box that names none (the program's name).
  void SetMessageBoxCaption(const std::string& caption);
  // An item of a top-level window's system menu: choosing it calls Dialog::SysCommand(id).
  void AddSystemMenuItem(WindowId window, int id, const std::string& text);

  // The native window of a framework window (top-level or page), of one of its controls, or none.
  HWND WindowOf(WindowId window) const;
  HWND ControlWindow(WindowId window, int controlId) const;
  // The window's client area as it looks now, pages included.
  Image Grab(WindowId window) const;
  PictureCache& Pictures() { return Pictures_; }

  // The message loop's hooks (RunMessageLoop calls them): a key goes through the framework first
  // (true: it was used), and after each message the keyboard focus is read back.
  bool TranslateKey(const MSG& msg);
  void AfterMessage();

  // Opens the system's modal windows asked for and not yet shown, now, one after another (a program
  // that ends before its message loop runs still shows its message).
  void RunRequests();

  // ui::Front
  void WindowCreated(Window& window) override;
  void WindowShown(Window& window, bool on) override;
  void WindowEnabled(Window& window, bool on) override;
  void WindowMoved(Window& window) override;
  void WindowDestroyed(Window& window) override;
  void CaptionChanged(Dialog& dialog) override;
  void FocusChanged(Dialog& top) override;

 private:
  struct Entry;
  struct Request;
  class MessageBoxes;
  class FileDialogs;
  friend class MessageBoxes;
  friend class FileDialogs;

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
  static LRESULT CALLBACK RequestProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
  INT_PTR OnDialogMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
  void Attach(HWND hwnd, Entry& entry);
  Entry* Find(WindowId window) const;
  Entry* FindByHandle(HWND hwnd) const;
  // The entry and control index a native window belongs to (index -1: the dialog itself).
  Entry* OwnerOf(HWND hwnd, int& index) const;
  void Sync(Entry& entry, std::size_t index, Control::Field field);
  void SyncAll(Entry& entry, std::size_t index);
  void UserAction(WindowId window, std::size_t index, const std::function<void(Dialog&, Control&)>& act);
  void OnControlCommand(Entry& entry, std::size_t index, UINT code);
  void OnControlNotify(Entry& entry, std::size_t index, const NMHDR& header);
  bool DrawItem(Entry& entry, const DRAWITEMSTRUCT& item);
  void ApplyFocus(Dialog& top);
  void FitToText(HWND control, const Control& c);
  void Queue(std::unique_ptr<Request> request);
  void DestroyLater(HWND hwnd);

  std::map<WindowId, std::unique_ptr<Entry>> Entries_;
  std::map<HWND, WindowId> Dialogs_;
  PictureCache Pictures_;
  HFONT TitleFont_ = nullptr;
  HBRUSH White_ = nullptr;
  HWND Requests_ = nullptr;  // message-only window: the system's modal dialogs open from its messages
  std::vector<std::unique_ptr<Request>> Pending_;
  bool InRequest_ = false;
  std::unique_ptr<MessageBoxes> MessageBoxes_;
  std::unique_ptr<FileDialogs> FileDialogs_;
  std::wstring MessageBoxCaption_;
  Front* PreviousFront_ = nullptr;
  bool ComStarted_ = false;
  int NativeDepth_ = 0;             // dialog procedures running now
  std::vector<HWND> DestroyLater_;  // windows gone from the framework inside their own procedure
  bool Syncing_ = false;            // a model change is being copied to a control: ignore its notifications
  bool Focusing_ = false;           // framework focus is being copied to Windows
  HWND LastFocus_ = nullptr;
};

}  // namespace ui::win32
