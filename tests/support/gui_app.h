#pragma once
// One QApplication for the whole test binary, made by the first fixture that needs it; Qt's strings
// printed as text in failures.

#include <QApplication>
#include <QString>

#include <ostream>

namespace vqtest {

inline void EnsureApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

}  // namespace vqtest

// Failures show Qt's strings as text, not as their bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
