#include "ui/modality.h"

#include <utility>

namespace ui {

void OpenModal(Window* owner, std::unique_ptr<Dialog> dialog, std::function<void(int result)> onEnd) {
  EventLoop* loop = EventLoop::Current();
  Dialog* d = dialog.get();
  loop->Adopt(std::move(dialog));
  Window* top = owner ? owner->TopLevel() : nullptr;
  if (top) top->Enable(false);
  d->ModalEnd_ = onEnd ? std::move(onEnd) : [](int) {};
  if (!d->CreateTopLevel(top) && !d->IsEnded()) {
    // It never came up: give the owner back and report it as ended without a result.
    if (top && loop->Find(top->Id()) == top) top->Enable(true);
    auto end = std::move(d->ModalEnd_);
    loop->Defer([loop, d, end = std::move(end)] {
      auto owned = loop->Release(d);
      owned.reset();
      end(-1);
    });
  }
}

}  // namespace ui
