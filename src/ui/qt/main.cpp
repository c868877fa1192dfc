#include "ui/qt/main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>

#include "ui/qt/debuglog.h"
#include "ui/qt/dropped_file.h"
#include "ui/qt/file_chooser.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/port_selector.h"
#include "ui/qt/primdialog.h"
#include "ui/qt/upload_paths.h"
#include "ui/qt/window_feedback.h"
#include "domain/feedback.h"
#include "domain/image_file.h"
#include "domain/open_failure_hint.h"
#include "domain/upload_state.h"
#include "upload/port_checks.h"

namespace {

// Box texts are lines ended by CR LF, the last one too.
QString Lines(std::initializer_list<const char*> lines) {
  QString text;
  for (const char* line : lines) text += QString::fromUtf8(line) + QStringLiteral("\r\n");
  return text;
}

QString InformationText() {
  return Lines({
      "Upload detailed maps and basemaps via Serial port (RS232) to GPS receiver",
      "",
      "map330, SporTrak Map/Pro, Meridian GPS (Green/Yellow), Meridian (Gold, Platinum, Color)",
      "",
      "If communication with GPSR can not be established turn off NMEA, or try several times",
      "",
      "Written by the gpsupload developers; how to reach them is in README.md",
      "February 2004",
      "Help and questions: see README.md, which comes with this program",
  });
}

QString RepairText() {
  return Lines({
      "This is to repair GPSR if it cannot be turned on properly.",
      "",
      "1. Enter manually to upload mode by:",
      "Either one of the methods:",
      "a) With the receiver switched off, hold two of its keys down together and tap the power key;",
      "    after a couple of seconds a small box with a two-digit number comes up: let the keys go;",
      "    change the number to the receiver's two-digit service code and confirm it, then select "
      "and confirm the type of map to upload.",
      "or",
      "b) From the receiver's menu, a short sequence of key presses opens a small window with numbers;",
      "    select the same two-digit code with the arrow keys and confirm it, then select and "
      "confirm the type of map to upload.",
      "",
      "Which keys and which code: see the questions and answers and the description of the "
      "receiver's hidden menus; README.md says where to find them.",
      "",
      "",
      "",
      "Press OK when done",
  });
}

}  // namespace

TForm1::TForm1(UploadState& state, UploadPaths& uploads, Feedback& feedback, MessageBoxes& boxes,
               FileChooser& files, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      uploads_(uploads),
      feedback_(feedback),
      boxes_(boxes),
      files_(files) {
  setupUi(this);
  open_hint_ = new QLabel(StatusBar1);
  open_hint_->setObjectName(QStringLiteral("OpenFailureHint"));
  StatusBar1->addPermanentWidget(open_hint_);
  // A main window of fixed size that shows in the task bar, with only a
  // close button. The size follows the captions, so they stay whole with
  // any font and at any scale.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(269, 110);

  // The port field shows "COM1" while no port is selected (the form leaves
  // ComboBox1 at -1): the search reads only selected list items, never the
  // field's text.
  ComboBox1->setEditText(QStringLiteral("COM1"));
  for (QComboBox* box : {static_cast<QComboBox*>(ComboBox1), ComboBox2}) {
    // Typed text must not select an item on its own (by completion or when
    // the field loses the focus): only a choice from the list selects one.
    box->setCompleter(nullptr);
    disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
  }

  // An image file dropped anywhere on the window fills in the file name;
  // the fields that would paste its address as text leave it to the window.
  setAcceptDrops(true);
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->acceptDrops()) child->installEventFilter(this);
  }
  attention_ = [](QWidget* window) { QApplication::alert(window); };

  connect(CheckBox3, &QCheckBox::clicked, this, &TForm1::CheckBox3Click);
  connect(CheckBox4, &QCheckBox::clicked, this, &TForm1::CheckBox4Click);
  connect(CheckBox5, &QCheckBox::clicked, this, &TForm1::CheckBox5Click);
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
  connect(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
  FormCreate();
}

void TForm1::ListPorts(const std::string& device_root, const QStringList& given_ports) {
  ports_ = new PortSelector(*ComboBox1, state_, device_root, given_ports, this);
}

void TForm1::FillImageFile(const QString& name) { Edit1->setText(name); }

void TForm1::ShowOpenFailure(const PortOpenFailed& failure) {
  // A port the user chose (no port search) that is missing is worth a word;
  // the search's own tries of absent ports are not.
  const std::string hint = OpenFailureHint(failure, !CheckBox1->isChecked());
  if (hint.empty()) return;
  // Straight into the log window, after the failure's line that the queue
  // has just shown: going through the queue again would put it after later
  // messages.
  if (form2_ != nullptr) form2_->LogLine("  hint: " + hint);
  open_hint_->setText(DisplayText(hint));
  open_hint_->setToolTip(DisplayText(hint));
}

QString TForm1::OpenFailureHintShown() const { return open_hint_->text(); }

void TForm1::UploadEnded() {
  if (!isActiveWindow() && attention_) attention_(this);
}

QAbstractButton* TForm1::SendButton() { return Button1; }
QStatusBar* TForm1::StatusLine() { return StatusBar1; }
QProgressBar* TForm1::Progress() { return ProgressBar1; }

void TForm1::FormCreate() {
  state_.UploadIdle = true;
}

// Map-kind exclusion: a box that ends up checked unchecks the other two; one
// that ends up unchecked changes nothing else, so none may be checked.
void TForm1::CheckBox3Click() {
  if (!CheckBox3->isChecked()) return;
  CheckBox4->setChecked(false);
  CheckBox5->setChecked(false);
}

void TForm1::CheckBox4Click() {
  if (!CheckBox4->isChecked()) return;
  CheckBox3->setChecked(false);
  CheckBox5->setChecked(false);
}

void TForm1::CheckBox5Click() {
  if (!CheckBox5->isChecked()) return;
  CheckBox3->setChecked(false);
  CheckBox4->setChecked(false);
}

void TForm1::SpeedButton1Click() {
  const QString name = files_.ChooseOpenFile(this);
  // A cancelled choice empties the field, also when it held a name.
  Edit1->setText(name);
  // Two clicks leave the toggle's caption as it was, and bring the log
  // window back when the user had closed it with its own close button.
  if (form2_ == nullptr || !form2_->isVisible()) {
    SpeedButton2->click();
    SpeedButton2->click();
  }
}

void TForm1::Button1Click() {
  feedback_.ShowProgress(1);
  if (Edit1->text().isEmpty()) {
    boxes_.Show(QStringLiteral("Warning"), QStringLiteral("File is not selected"), BoxButtons::Ok);
    return;
  }
  // Checked now, before the receiver is put into upload mode: the size
  // frame cannot carry a larger image, and a run that stopped on it after
  // the handshake would leave the receiver waiting for frames.
  const qint64 size = QFileInfo(Edit1->text()).size();
  if (static_cast<uint64_t>(size) > kMaxImageSize) {
    boxes_.Show(QStringLiteral("Warning"),
                QStringLiteral("File is too large: %1 bytes, the limit is %2 bytes")
                    .arg(size)
                    .arg(kMaxImageSize),
                BoxButtons::Ok);
    return;
  }
  // A raw TCP port cannot carry the search: refused before anything is
  // sent. The repair path searches nothing and may use one.
  if (!state_.RepairMode) {
    std::vector<std::string> searched;
    if (CheckBox1->isChecked()) {
      for (int i = 0; i < ComboBox1->count(); ++i) searched.push_back(ComboBox1->itemText(i).toStdString());
    } else if (ComboBox1->currentIndex() >= 0) {
      searched.push_back(ComboBox1->itemText(ComboBox1->currentIndex()).toStdString());
    }
    const std::string refusal = RawSocketRefusal(searched);
    if (!refusal.empty()) {
      boxes_.Show(QStringLiteral("Warning"), QString::fromStdString(refusal), BoxButtons::Ok);
      return;
    }
  }
  if (CheckBox5->isChecked() &&
      boxes_.Show(QStringLiteral("Warning"),
                  QStringLiteral("secondary BASEMAP will be loaded, continue?"),
                  BoxButtons::OkCancel) == BoxAnswer::Cancel) {
    return;
  }
  if (CheckBox4->isChecked() && form3_ != nullptr && !form3_->PrimaryBasemapTest()) return;
  // StartUpload: a running upload ends exactly as by Terminate first.
  Button2->click();
  open_hint_->clear();
  open_hint_->setToolTip(QString());
  uploads_.StartUpload();
}

void TForm1::Button2Click() { uploads_.StopUpload(); }

void TForm1::SpeedButton2Click() {
  if (SpeedButton2->text() == QStringLiteral(">>")) {
    SpeedButton2->setText(QStringLiteral("<<"));
    if (form2_ != nullptr) {
      form2_->show();
      form2_->raise();
    }
  } else {
    SpeedButton2->setText(QStringLiteral(">>"));
    if (form2_ != nullptr) form2_->hide();
  }
}

void TForm1::SpeedButton3Click() {
  boxes_.Show(QStringLiteral("Info"), InformationText(), BoxButtons::Ok);
}

void TForm1::SpeedButton4Click() {
  if (boxes_.Show(QStringLiteral("Repair mode"), RepairText(), BoxButtons::OkCancel) ==
      BoxAnswer::Ok) {
    state_.RepairMode = true;
    Button1->click();
  } else {
    state_.RepairMode = false;
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The program ends with the window. A running upload is stopped first as
  // by Terminate, so the receiver gets its end-of-transfer frame and the
  // worker touches no window after they are gone.
  uploads_.StopUpload();
  QMainWindow::closeEvent(event);
  emit Closed();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedImageFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString name = DroppedImageFile(event->mimeData());
  if (name.isEmpty()) return;
  FillImageFile(name);
  event->acceptProposedAction();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      const auto* drop = static_cast<QDropEvent*>(event);
      if (DroppedImageFile(drop->mimeData()).isEmpty()) break;
      if (event->type() == QEvent::Drop) {
        dropEvent(static_cast<QDropEvent*>(event));
      } else {
        static_cast<QDropEvent*>(event)->acceptProposedAction();
      }
      return true;
    }
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}
