// The tables both windows are held to, run against the Qt windows: what
// they show at start, which handler each control's event reaches, and
// which control each of the handlers' actions reads or changes.

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>

#include <memory>

#include "window_fixture.h"
#include "window_under_test.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Maps the shared tables' control names to Qt widgets by object name. Each instance owns a whole
// fixture, so nothing a check changes reaches the next window made.
class QtWindowUnderTest : public WindowUnderTest {
 public:
  MainWindowActions& Actions() override { return w_.Form1().Actions(); }
  void RouteEventsTo(MainWindowHandlers& handlers) override { w_.Form1().RouteEventsTo(handlers); }

  void Click(const std::string& control) override { Find<QAbstractButton>(control)->click(); }
  void Close(const std::string& window) override { Window(window)->close(); }
  bool Checked(const std::string& control) override { return Find<QAbstractButton>(control)->isChecked(); }
  // setChecked emits toggled only when the state changes and never emits clicked; a check that
  // needs the click itself has to use Click.
  void SetChecked(const std::string& control, bool on) override { Find<QAbstractButton>(control)->setChecked(on); }

  std::string Text(const std::string& control) override {
    // Forms are tried first, because Find searches only the children of a form and would end the
    // test on a form's own name.
    if (QWidget* window = Window(control)) return window->windowTitle().toStdString();
    QWidget* widget = Find<QWidget>(control);
    // Covers push buttons, tool buttons, check boxes and radio buttons alike, as they all derive
    // from QAbstractButton. A cast that does not fit gives null and the next kind is tried.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title().toStdString();
    if (auto* field = qobject_cast<QLineEdit*>(widget)) return field->text().toStdString();
    if (auto* list = qobject_cast<QComboBox*>(widget)) return list->currentText().toStdString();
    if (auto* status = qobject_cast<QStatusBar*>(widget)) return status->currentMessage().toStdString();
    qFatal("no text in %s", control.c_str());
  }

  void Type(const std::string& control, const std::string& text) override {
    QWidget* widget = Find<QWidget>(control);
    auto* list = qobject_cast<QComboBox*>(widget);
    // lineEdit() is null for a combo box that is not editable, so such a list ends in the qFatal
    // below.
    QLineEdit* field = list != nullptr ? list->lineEdit() : qobject_cast<QLineEdit*>(widget);
    if (field == nullptr) qFatal("no field in %s", control.c_str());
    // The first key replaces the whole selection and the rest append: typing "ab" over "COM1"
    // gives "a", then "ab". An empty text sends no key and leaves the old content in place,
    // selected.
    field->selectAll();
    // Key by key with the text each key types, which need not be ASCII.
    for (const QChar character : Q(text)) {
      // The field inserts the event's text, so the key code can stay unknown. sendEvent returns
      // only after the event is handled, which lets it live on the stack.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
      QCoreApplication::sendEvent(field, &press);
    }
  }

  std::vector<std::string> Items(const std::string& list) override {
    auto* box = Find<QComboBox>(list);
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
  }
  // Gives -1 when no entry is selected.
  int Selected(const std::string& list) override { return Find<QComboBox>(list)->currentIndex(); }
  void Select(const std::string& list, int index) override { Find<QComboBox>(list)->setCurrentIndex(index); }

  bool Visible(const std::string& name) override {
    if (QWidget* window = Window(name)) return window->isVisible();
    // The main window itself is not shown in these tests: a control counts
    // as shown when it is not hidden within it.
    return !Find<QWidget>(name)->isHidden();
  }

  int Progress() override {
    // Feedback reaches the window through a call queue, so pending events are run before the bar
    // is read.
    QCoreApplication::processEvents();
    return w_.Progress();
  }

  void ReportOpenFailure(const PortOpenFailed& failure) override {
    w_.feedback.Notify(failure);
    QCoreApplication::processEvents();
  }

  std::vector<std::string> TakeBoxes() override {
    std::vector<std::string> boxes;
    for (const QString& box : w_.boxes.Summary()) boxes.push_back(box.toStdString());
    // Emptied on each take, so the next call returns only boxes shown since. Answers not yet used
    // stay queued.
    w_.boxes.shown.clear();
    return boxes;
  }
  void AnswerNextBox(BoxAnswer answer) override { w_.boxes.answers.push_back(answer); }
  void PickNextFile(const std::string& name) override { w_.files.picks.push_back(Q(name)); }
  std::vector<std::string> TakeUploadCalls() override {
    std::vector<std::string> calls;
    for (const QString& call : w_.uploads.calls) calls.push_back(call.toStdString());
    w_.uploads.calls.clear();
    return calls;
  }
  uint8_t PrimaryConfirm() override { return w_.Form3().PrimaryConfirm(); }
  void SetPrimaryConfirm(uint8_t answer) override { w_.Form3().SetPrimaryConfirm(answer); }

 private:
  // Null for any name but the three forms; Text and Visible take that as the sign to look for a
  // control instead.
  QWidget* Window(const std::string& name) {
    if (name == "Form1") return &w_.Form1();
    if (name == "Form2") return &w_.Form2();
    if (name == "Form3") return &w_.Form3();
    return nullptr;
  }
  template <class Control>
  Control* Find(const std::string& name) {
    // Both forms have controls of the same name, such as Button1. "Form3.Button1" loses its
    // six-character prefix and is looked up in the dialog, while plain "Button1" is looked up in
    // the main window.
    const bool in_dialog = name.rfind("Form3.", 0) == 0;
    QWidget& form = in_dialog ? static_cast<QWidget&>(w_.Form3()) : static_cast<QWidget&>(w_.Form1());
    auto* control = form.findChild<Control*>(Q(in_dialog ? name.substr(6) : name));
    // findChild matches type as well as name, so asking for an existing control as the wrong class
    // also stops here.
    if (control == nullptr) qFatal("no control %s", name.c_str());
    return control;
  }

  WindowFixture w_;
};

// Passed to the shared checks as a function, so that they can make a new window whenever they need
// one.
std::unique_ptr<WindowUnderTest> MakeWindow() { return std::make_unique<QtWindowUnderTest>(); }

// Puts each failure on an indented line of its own: "a" and "b" become "\n  a\n  b", starting
// below the test's own message.
QByteArray Listed(const std::vector<std::string>& failures) {
  QByteArray text;
  for (const std::string& failure : failures) text += "\n  " + QByteArray::fromStdString(failure);
  return text;
}

}  // namespace

// Each test runs one shared check, which returns its failures as a list, so a single run reports
// them together. An empty list is a pass.
class WindowTablesTest : public QObject {
  Q_OBJECT

 private slots:
  void TheStartValues() {
    const std::vector<std::string> failures = CheckStartValues(MakeWindow);
    QVERIFY2(failures.empty(), Listed(failures).constData());
  }
  void WhichControlCallsWhat() {
    const std::vector<std::string> failures = CheckWhichControlCallsWhat(MakeWindow);
    QVERIFY2(failures.empty(), Listed(failures).constData());
  }
  void WhatEachActionTouches() {
    const std::vector<std::string> failures = CheckWhatEachActionTouches(MakeWindow);
    QVERIFY2(failures.empty(), Listed(failures).constData());
  }
};

QTEST_MAIN(WindowTablesTest)
#include "window_tables_test.moc"
