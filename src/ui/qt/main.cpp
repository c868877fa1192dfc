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
#include "ui/common/upload_paths.h"
#include "ui/qt/window_feedback.h"
#include "domain/feedback.h"
#include "domain/open_failure_hint.h"
#include "domain/upload_state.h"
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

  // Each control's event goes to its handler, as a user's click would.
  rules_ = std::make_unique<MainWindowRules>(state_, static_cast<MainWindowActions&>(*this));
  handlers_ = rules_.get();
  const auto route = [this](QAbstractButton* button, void (MainWindowHandlers::*handler)()) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { (handlers_->*handler)(); });
  };
  route(CheckBox3, &MainWindowHandlers::CheckBox3Click);
  route(CheckBox4, &MainWindowHandlers::CheckBox4Click);
  route(CheckBox5, &MainWindowHandlers::CheckBox5Click);
  route(SpeedButton1, &MainWindowHandlers::SpeedButton1Click);
  route(Button1, &MainWindowHandlers::Button1Click);
  route(Button2, &MainWindowHandlers::Button2Click);
  route(SpeedButton2, &MainWindowHandlers::SpeedButton2Click);
  route(SpeedButton3, &MainWindowHandlers::SpeedButton3Click);
  route(SpeedButton4, &MainWindowHandlers::SpeedButton4Click);
  handlers_->FormCreate();
}

void TForm1::ListPorts(const std::string& device_root, const QStringList& given_ports) {
  ports_ = new PortSelector(*ComboBox1, state_, device_root, given_ports, this);
  const std::vector<std::string> listed = ListedPorts();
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

QCheckBox* TForm1::MapKindBox(MapKind kind) {
  switch (kind) {
    case MapKind::Detail: return CheckBox3;
    case MapKind::PrimaryBasemap: return CheckBox4;
    case MapKind::SecondaryBasemap: break;
  }
  return CheckBox5;
}

std::string TForm1::ImageFileName() { return Edit1->text().toStdString(); }
void TForm1::SetImageFileName(const std::string& name) { Edit1->setText(Text(name)); }
std::string TForm1::ChooseImageFile() { return files_.ChooseOpenFile(this).toStdString(); }

std::vector<std::string> TForm1::ListedPorts() const {
  std::vector<std::string> listed;
  for (int i = 0; i < ComboBox1->count(); ++i) listed.push_back(ComboBox1->itemText(i).toStdString());
  return listed;
}

std::vector<std::string> TForm1::SearchedPorts() {
  return ::SearchedPorts(CheckBox1->isChecked(), ListedPorts(), ComboBox1->currentIndex());
}

bool TForm1::MapKindChecked(MapKind kind) { return MapKindBox(kind)->isChecked(); }
void TForm1::SetMapKindChecked(MapKind kind, bool checked) { MapKindBox(kind)->setChecked(checked); }

std::string TForm1::LogToggleCaption() { return SpeedButton2->text().toStdString(); }
void TForm1::SetLogToggleCaption(const std::string& caption) { SpeedButton2->setText(Text(caption)); }
bool TForm1::LogWindowVisible() { return form2_ != nullptr && form2_->isVisible(); }

void TForm1::ShowLogWindow() {
  if (form2_ == nullptr) return;
  form2_->show();
  form2_->raise();
}

void TForm1::HideLogWindow() {
  if (form2_ != nullptr) form2_->hide();
}

void TForm1::ShowProgress(int position) { feedback_.ShowProgress(position); }

BoxAnswer TForm1::ShowBox(const std::string& title, const std::string& text, BoxButtons buttons) {
  return boxes_.Show(Text(title), Text(text), buttons);
}

bool TForm1::PrimaryBasemapTest() { return form3_ == nullptr || form3_->PrimaryBasemapTest(); }

void TForm1::ClearOpenFailureHint() {
  open_hint_->clear();
  open_hint_->setToolTip(QString());
  open_hint_->hide();
}

void TForm1::ClickTerminate() { Button2->click(); }
void TForm1::ClickSend() { Button1->click(); }
void TForm1::ClickLogToggle() { SpeedButton2->click(); }
void TForm1::StartWorker() { uploads_.StartUpload(); }
void TForm1::StopWorker() { uploads_.StopUpload(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // The program ends with the window, its upload stopped first.
  handlers_->FormClose();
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
