#include "ui/qt/primdialog.h"

#include <QAbstractButton>

#include "upload/shared_texts.h"

namespace {
constexpr uint8_t kNoAnswer = 0;
constexpr uint8_t kConfirmed = 1;
constexpr uint8_t kDeclined = 2;
}  // namespace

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
  connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
  FormCreate();
}

void TForm3::FormCreate() { PrimaryConfirm = kNoAnswer; }

void TForm3::Button1Click() {
  PrimaryConfirm = kConfirmed;
  if (send_ != nullptr) send_->click();
}

void TForm3::Button2Click() {
  PrimaryConfirm = kDeclined;
  if (send_ != nullptr) send_->click();
}

bool TForm3::PrimaryBasemapTest() {
  const uint8_t answer = PrimaryConfirm;
  if (answer == kNoAnswer) {
    show();
    raise();
    activateWindow();
    return false;
  }
  hide();
  PrimaryConfirm = kNoAnswer;
  return answer == kConfirmed;
}
