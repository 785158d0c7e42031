// The yardstick of idle_memory: a bare Qt Widgets dialog with a few controls, and nothing else.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("A bare dialog")));
  auto* list = new QComboBox;
  list->addItems({QStringLiteral("USB"), QStringLiteral("TCP/IP"), QStringLiteral("RS232")});
  layout->addWidget(list);
  layout->addWidget(new QPushButton(QStringLiteral("OK")));
  dialog.show();
  return app.exec();
}
