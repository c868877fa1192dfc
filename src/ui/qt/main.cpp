#include "ui/qt/main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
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
#include "domain/open_failure_hint.h"
#include "domain/upload_state.h"
#include "ui/common/box_texts.h"
#include "ui/common/map_kinds.h"
#include "ui/common/repair.h"
#include "ui/common/send.h"
#include "ui/common/start_values.h"
#include "upload/settings_model.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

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
  // The open-failure hint has a line of its own under the Transfer group,
  // apart from the status line, and is there only while it has a word.
  open_hint_ = new QLabel(centralWidget());
  open_hint_->setObjectName(QStringLiteral("OpenFailureHint"));
  open_hint_->setWordWrap(true);
  open_hint_->hide();
  Form1Layout->addWidget(open_hint_);
  // A main window of fixed size that shows in the task bar, with only a
  // close button. The size follows the captions, so they stay whole with
  // any font and at any scale.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(269, 110);

  // The port field shows the port selected at start: the search reads only
  // selected list items, never the field's text.
  for (const std::string& port : SettingsModel::DefaultPorts()) ComboBox1->addItem(Text(port));
  const PortChoice port = StartPortChoice(SettingsModel::DefaultPorts(), {});
  ComboBox1->setCurrentIndex(ComboBox1->findText(Text(port.selected), Qt::MatchExactly));
  CheckBox1->setChecked(port.search_every_port);
  for (const std::string& rate : SettingsModel::DefaultRates()) ComboBox2->addItem(Text(rate));
  // The start values; the port and its search again once the port list is
  // filled (ListPorts).
  const StartValues start = WindowStartValues();
  ComboBox2->setCurrentIndex(start.rate_index);
  CheckBox2->setChecked(start.search_every_rate);
  for (MapKind kind : kMapKinds) {
    MapKindBox(kind)->setChecked(kind == start.kind);
  }
  ProgressBar1->setRange(0, start.progress_range);
  ProgressBar1->setValue(start.progress);
  for (QComboBox* box : {static_cast<QComboBox*>(ComboBox1), ComboBox2}) {
    // Typed text must not select an item on its own (by completion or when
    // the field loses the focus): only a choice from the list selects one.
    box->setCompleter(nullptr);
    disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
  }
  // A port name typed over the selected one unselects it, the typed text
  // staying in the field: the upload must not go to a port other than the
  // one the field shows.
  connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    const int selected = ComboBox1->currentIndex();
    if (selected < 0 || ComboBox1->itemText(selected) == text) return;
    const int cursor = ComboBox1->lineEdit()->cursorPosition();
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(text);
    ComboBox1->lineEdit()->setCursorPosition(cursor);
  });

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
  std::vector<std::string> listed;
  for (int i = 0; i < ComboBox1->count(); ++i) listed.push_back(ComboBox1->itemText(i).toStdString());
  std::vector<std::string> given;
  for (const QString& port : given_ports) given.push_back(port.toStdString());
  const PortChoice choice = StartPortChoice(listed, given);
  ComboBox1->setCurrentIndex(ComboBox1->findText(Text(choice.selected), Qt::MatchExactly));
  CheckBox1->setChecked(choice.search_every_port);
}

void TForm1::FillImageFile(const QString& name) { Edit1->setText(name); }

void TForm1::ShowOpenFailure(const PortOpenFailed& failure) {
  // A port the user chose (no port search) that is missing is worth a word;
  // the search's own tries of absent ports are not.
  const std::string hint = OpenFailureHint(failure, !CheckBox1->isChecked(), HintReader::Window);
  if (hint.empty()) return;
  // Straight into the log window, after the failure's line that the queue
  // has just shown: going through the queue again would put it after later
  // messages.
  if (form2_ != nullptr) form2_->LogLine(OpenFailureHintLine(hint));
  // As wide as the groups: the window grows in height to show it whole.
  open_hint_->setFixedWidth(GroupBox3->width());
  open_hint_->setText(DisplayText(hint));
  open_hint_->setToolTip(DisplayText(hint));
  open_hint_->show();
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

QCheckBox* TForm1::MapKindBox(MapKind kind) {
  switch (kind) {
    case MapKind::Detail: return CheckBox3;
    case MapKind::PrimaryBasemap: return CheckBox4;
    case MapKind::SecondaryBasemap: break;
  }
  return CheckBox5;
}

void TForm1::MapKindClicked(MapKind kind) {
  for (MapKind other : KindsToUncheck(kind, MapKindBox(kind)->isChecked())) MapKindBox(other)->setChecked(false);
}

void TForm1::CheckBox3Click() { MapKindClicked(MapKind::Detail); }
void TForm1::CheckBox4Click() { MapKindClicked(MapKind::PrimaryBasemap); }
void TForm1::CheckBox5Click() { MapKindClicked(MapKind::SecondaryBasemap); }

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

void TForm1::Button1Click() { Send(state_, *this); }

std::string TForm1::ImageFileName() { return Edit1->text().toStdString(); }

std::vector<std::string> TForm1::SearchedPorts() {
  std::vector<std::string> listed;
  for (int i = 0; i < ComboBox1->count(); ++i) listed.push_back(ComboBox1->itemText(i).toStdString());
  return ::SearchedPorts(CheckBox1->isChecked(), listed, ComboBox1->currentIndex());
}

bool TForm1::SecondaryBasemapChecked() { return CheckBox5->isChecked(); }
bool TForm1::PrimaryBasemapChecked() { return CheckBox4->isChecked(); }
void TForm1::ShowProgress(int position) { feedback_.ShowProgress(position); }

BoxAnswer TForm1::ShowBox(const std::string& title, const std::string& text, BoxButtons buttons) {
  return boxes_.Show(Text(title), Text(text), buttons);
}

bool TForm1::PrimaryBasemapTest() { return form3_ == nullptr || form3_->PrimaryBasemapTest(); }
void TForm1::ClickTerminate() { Button2->click(); }
void TForm1::ClickSend() { Button1->click(); }

void TForm1::StartUpload() {
  // StartUpload: a running upload ends exactly as by Terminate first.
  Button2->click();
  open_hint_->clear();
  open_hint_->setToolTip(QString());
  open_hint_->hide();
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
  boxes_.Show(QStringLiteral("Info"), Text(InformationText()), BoxButtons::Ok);
}

void TForm1::SpeedButton4Click() { Repair(state_, *this); }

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
