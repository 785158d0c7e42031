#pragma once
// The About box: the dialog defaults and nothing more.

#include "res/shell_templates.h"
#include "ui/window.h"

namespace vq {

class CAboutDlg : public ui::Dialog {
 public:
  CAboutDlg() : Dialog(res::AboutBoxTemplate()) {}
};

}  // namespace vq
