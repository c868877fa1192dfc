/*
 * Mirrors the controls of two forms into copy_, so that a worker can read them without touching a
 * widget. Attach() copies each control's state and connects its change signals; from then on the
 * reads go to copy_ alone. Selections also travel the other way: SetItemIndex() writes copy_
 * first, then shows the choice, directly on the user-interface thread or through queue_ from
 * another one. The list pointers and showing_selection_ belong to the user-interface thread, while
 * copy_ and the in-flight counters are shared.
 */
#include "ui/window_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/call_queue.h"

namespace {

size_t Slot(ListControl list) { return list == ListControl::ComboBox1 ? 0 : 1; }

template <class Control>
Control* Find(QWidget& form, const char* name) {
  // The search covers nested children too and matches both type and object name. Callers use the
  // result without a null test, so the form must hold such a control.
  auto* control = form.findChild<Control*>(QLatin1String(name));
  Q_ASSERT_X(control != nullptr, "WindowSettings::Attach", name);
  return control;
}

}  // namespace

WindowSettings::WindowSettings(UiCallQueue& queue, QObject* parent)
    : QObject(parent), queue_(queue) {
  // A filter on the application object sees the events of all its windows. The application must
  // exist by now, or no Escape is ever noticed.
  if (qApp != nullptr) qApp->installEventFilter(this);
}

WindowSettings::~WindowSettings() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

void WindowSettings::Attach(QWidget& form1, QWidget& form3) {
  FollowList(ListControl::ComboBox1, Find<QComboBox>(form1, "ComboBox1"));
  FollowList(ListControl::ComboBox2, Find<QComboBox>(form1, "ComboBox2"));
  FollowCheck(CheckControl::CheckBox1, Find<QCheckBox>(form1, "CheckBox1"));
  FollowCheck(CheckControl::CheckBox2, Find<QCheckBox>(form1, "CheckBox2"));
  FollowCheck(CheckControl::CheckBox3, Find<QCheckBox>(form1, "CheckBox3"));
  FollowCheck(CheckControl::CheckBox4, Find<QCheckBox>(form1, "CheckBox4"));
  FollowCheck(CheckControl::CheckBox5, Find<QCheckBox>(form1, "CheckBox5"));

  auto* family = Find<QRadioButton>(form3, "RadioButton1");
  // Connecting reports only later changes, so the present state is copied by hand first.
  copy_.SetChecked(CheckControl::RadioButton1, family->isChecked());
  connect(family, &QRadioButton::toggled, this,
          [this](bool checked) { copy_.SetChecked(CheckControl::RadioButton1, checked); });

  auto* file_name = Find<QLineEdit>(form1, "Edit1");
  const auto copy_file_name = [this](const QString& text) {
    // encodeName gives the bytes that native file calls take, which need not be the UTF-8 used for
    // the list items.
    copy_.SetFileName(QFile::encodeName(text).toStdString());
  };
  copy_file_name(file_name->text());
  connect(file_name, &QLineEdit::textChanged, this, copy_file_name);
}

void WindowSettings::FollowList(ListControl list, QComboBox* box) {
  (list == ListControl::ComboBox1 ? ports_ : rates_) = box;
  // Items go before the index, because the copy can only hold an index that its own items cover.
  CopyItems(list);
  copy_.SetItemIndex(list, box->currentIndex());
  connect(box, &QComboBox::currentIndexChanged, this, [this, list, box](int index) {
    if (showing_selection_) return;
    // The box tells of an item that came before the selected one before the
    // model tells of the item: the copy needs it to hold the new index.
    if (box->count() != copy_.ItemCount(list)) CopyItems(list);
    copy_.SetItemIndex(list, index);
  });
  // These are the signals of the model the box has now; a model set on the box later would not be
  // followed.
  QAbstractItemModel* model = box->model();
  const auto recopy = [this, list] { CopyItems(list); };
  connect(model, &QAbstractItemModel::rowsInserted, this, recopy);
  connect(model, &QAbstractItemModel::rowsRemoved, this, recopy);
  connect(model, &QAbstractItemModel::dataChanged, this, recopy);
  connect(model, &QAbstractItemModel::modelReset, this, recopy);
}

void WindowSettings::FollowCheck(CheckControl control, QCheckBox* box) {
  copy_.SetChecked(control, box->isChecked());
  connect(box, &QCheckBox::toggled, this,
          [this, control](bool checked) { copy_.SetChecked(control, checked); });
}

void WindowSettings::CopyItems(ListControl list) {
  QComboBox* box = ListBox(list);
  // The pointer is null before Attach() and again once the box has been destroyed.
  if (box == nullptr) return;
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(box->count()));
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  // The selection is not copied here: a worker's selection may be on its
  // way to the list, and the copy already holds it.
  copy_.SetItems(list, std::move(items));
}

QComboBox* WindowSettings::ListBox(ListControl list) const {
  return list == ListControl::ComboBox1 ? ports_.data() : rates_.data();
}

bool WindowSettings::Checked(CheckControl control) { return copy_.Checked(control); }

int WindowSettings::ItemCount(ListControl list) { return copy_.ItemCount(list); }

std::string WindowSettings::Item(ListControl list, int index) { return copy_.Item(list, index); }

int WindowSettings::ItemIndex(ListControl list) { return copy_.ItemIndex(list); }

void WindowSettings::SetItemIndex(ListControl list, int index) {
  copy_.SetItemIndex(list, index);
  // Selections still queued are older than this one, so they are run first and cannot overwrite it
  // on the screen.
  if (queue_.OnUiThread()) {
    queue_.RunPending();
    ShowSelection(list, index);
    return;
  }
  // Counted before it is posted: the call may run at once on the other thread and must find itself
  // in the count.
  ++selections_in_flight_[Slot(list)];
  queue_.Post([this, list, index] {
    // The last selection on its way shows what the copy holds now: a choice
    // the user made while it travelled is newer, and must stay.
    const bool last = --selections_in_flight_[Slot(list)] == 0;
    // Say the worker chose 3 and then 4, and the user picks 1 before either call runs: the first
    // call shows 3, the last one shows 1 from the copy, not 4.
    ShowSelection(list, last ? copy_.ItemIndex(list) : index);
  });
}

void WindowSettings::ShowSelection(ListControl list, int index) {
  QComboBox* box = ListBox(list);
  if (box == nullptr) return;
  showing_selection_ = true;
  // The change signal is handled inside this call, on the same thread, so a plain flag around it
  // is enough.
  box->setCurrentIndex(index);
  showing_selection_ = false;
}

std::string WindowSettings::FileName() { return copy_.FileName(); }

// Reading takes the press: a second call returns false until Escape is pressed again.
bool WindowSettings::EscapePressed() { return copy_.EscapePressed(); }

bool WindowSettings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    copy_.PressEscape();
  }
  // The key is only noted, not consumed, so the window still receives it.
  return QObject::eventFilter(watched, event);
}
