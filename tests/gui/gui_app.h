#pragma once
// One QApplication for the whole test binary, made by the first fixture that needs it.

#include <QApplication>

namespace vqtest {

inline void EnsureApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

}  // namespace vqtest
