#include "ui/qt/primdialog.h"

#include <QAbstractButton>

#include "upload/shared_texts.h"

TForm3::TForm3(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // The warning in the command line's words.
  Label1->setText(QString::fromUtf8(kPrimaryBasemapWarning[0]));
  Label2->setText(QString::fromUtf8(kPrimaryBasemapWarning[1]));
  Label3->setText(QString::fromUtf8(kPrimaryBasemapWarning[2]));
  // A dialog frame of fixed size with only a close button. Being a plain
  // widget and not a QDialog, neither Enter nor Escape answers it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  move(670, 217);
  connect(Button1, &QPushButton::clicked, this, [this] { rules_.Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { rules_.Button2Click(); });
  rules_.FormCreate();
}

void TForm3::ShowDialog() {
  show();
  raise();
  activateWindow();
}

void TForm3::HideDialog() { hide(); }

void TForm3::ClickSend() {
  if (send_ != nullptr) send_->click();
}
