#pragma once
// The Support dialog: contact pictures and "Thank You!", which closes it. The front draws every
// dialog on white, so there is no brush to keep here.

#include "res/shell_templates.h"
#include "ui/window.h"

namespace vq {

class CSupportDlg : public ui::Dialog {
 public:
  CSupportDlg() : Dialog(res::SupportTemplate()) {}
};

}  // namespace vq
