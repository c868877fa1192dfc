/*
 * Mirrors the controls into copy_, from which the reading methods answer without touching a
 * widget. Attach copies each control's state and connects its change signals, so user changes flow
 * from control to copy. Choose goes the other way: it writes the copy first, then shows the
 * selection in the box, directly on the user-interface thread or through the queue from another.
 * The count of selections in flight and the showing_selection_ flag keep these two directions from
 * overwriting each other.
 */
#include "ui/qt/window_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/qt/call_queue.h"

namespace {

size_t Slot(ChoiceList list) { return list == ChoiceList::Ports ? 0 : 1; }

// Looks a control up by object name and type, so renaming it in the form breaks the link; builds
// with assertions enabled stop here when it is not found.
template <class Control>
Control* Find(QWidget& form, const char* name) {
  auto* control = form.findChild<Control*>(QLatin1String(name));
  Q_ASSERT_X(control != nullptr, "WindowSettings::Attach", name);
  return control;
}

}  // namespace

WindowSettings::WindowSettings(UiCallQueue& queue, QObject* parent)
    : QObject(parent), queue_(queue) {
  // A filter on the application object sees an event before the widget it is meant for, whichever
  // window that widget is in.
  if (qApp != nullptr) qApp->installEventFilter(this);
}

WindowSettings::~WindowSettings() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

void WindowSettings::Attach(QWidget& form1, QWidget& form3) {
  FollowList(ChoiceList::Ports, Find<QComboBox>(form1, "ComboBox1"));
  FollowList(ChoiceList::Rates, Find<QComboBox>(form1, "ComboBox2"));
  FollowCheck(Option::SearchEveryPort, Find<QCheckBox>(form1, "CheckBox1"));
  FollowCheck(Option::SearchEveryRate, Find<QCheckBox>(form1, "CheckBox2"));
  FollowCheck(Option::DetailedMap, Find<QCheckBox>(form1, "CheckBox3"));
  FollowCheck(Option::PrimaryBasemap, Find<QCheckBox>(form1, "CheckBox4"));
  FollowCheck(Option::SecondaryBasemap, Find<QCheckBox>(form1, "CheckBox5"));

  auto* family = Find<QRadioButton>(form3, "RadioButton1");
  copy_.SetOn(Option::LegacyReceiver, family->isChecked());
  connect(family, &QRadioButton::toggled, this,
          [this](bool checked) { copy_.SetOn(Option::LegacyReceiver, checked); });

  auto* file_name = Find<QLineEdit>(form1, "Edit1");
  const auto copy_file_name = [this](const QString& text) {
    // Kept as bytes in the encoding Qt uses for file names, not as display text.
    copy_.SetImageFile(QFile::encodeName(text).toStdString());
  };
  copy_file_name(file_name->text());
  connect(file_name, &QLineEdit::textChanged, this, copy_file_name);
}

void WindowSettings::FollowList(ChoiceList list, QComboBox* box) {
  (list == ChoiceList::Ports ? ports_ : rates_) = box;
  // The items go in before the choice, so that the index refers to an item the copy already holds.
  CopyItems(list);
  copy_.Choose(list, box->currentIndex());
  connect(box, &QComboBox::currentIndexChanged, this, [this, list, box](int index) {
    if (showing_selection_) return;
    // The box tells of an item that came before the selected one before the
    // model tells of the item: the copy needs it to hold the new index.
    if (box->count() != copy_.ItemCount(list)) CopyItems(list);
    copy_.Choose(list, index);
  });
  // Items can come, go or change while the selected index stays the same, and then the box sends
  // no index signal; the model's signals cover those cases.
  QAbstractItemModel* model = box->model();
  const auto recopy = [this, list] { CopyItems(list); };
  connect(model, &QAbstractItemModel::rowsInserted, this, recopy);
  connect(model, &QAbstractItemModel::rowsRemoved, this, recopy);
  connect(model, &QAbstractItemModel::dataChanged, this, recopy);
  connect(model, &QAbstractItemModel::modelReset, this, recopy);
}

void WindowSettings::FollowCheck(Option control, QCheckBox* box) {
  copy_.SetOn(control, box->isChecked());
  connect(box, &QCheckBox::toggled, this,
          [this, control](bool checked) { copy_.SetOn(control, checked); });
}

void WindowSettings::CopyItems(ChoiceList list) {
  QComboBox* box = ListBox(list);
  // Null before Attach, and again once the box is destroyed.
  if (box == nullptr) return;
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(box->count()));
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  // The selection is not copied here: a worker's selection may be on its
  // way to the list, and the copy already holds it.
  copy_.SetItems(list, std::move(items));
}

QComboBox* WindowSettings::ListBox(ChoiceList list) const {
  return list == ChoiceList::Ports ? ports_.data() : rates_.data();
}

bool WindowSettings::IsOn(Option control) { return copy_.IsOn(control); }

int WindowSettings::ItemCount(ChoiceList list) { return copy_.ItemCount(list); }

std::string WindowSettings::Item(ChoiceList list, int index) { return copy_.Item(list, index); }

int WindowSettings::ChosenIndex(ChoiceList list) { return copy_.ChosenIndex(list); }

void WindowSettings::Choose(ChoiceList list, int index) {
  copy_.Choose(list, index);
  if (queue_.OnUiThread()) {
    // Selections queued earlier are shown first, so this one is what remains on the screen.
    queue_.RunPending();
    ShowSelection(list, index);
    return;
  }
  // Counted before posting: the queued call could otherwise run first, bring the count to -1 and
  // not see itself as the last.
  ++selections_in_flight_[Slot(list)];
  queue_.Post([this, list, index] {
    // The last selection on its way shows what the copy holds now: a choice
    // the user made while it travelled is newer, and must stay.
    const bool last = --selections_in_flight_[Slot(list)] == 0;
    // Say the worker chooses 2 (copy 2, count 1) and the user then picks 5 (copy 5). The queued
    // call brings the count to 0 and shows 5, not 2. With a later selection still queued, the call
    // shows its own index.
    ShowSelection(list, last ? copy_.ChosenIndex(list) : index);
  });
}

void WindowSettings::ShowSelection(ChoiceList list, int index) {
  QComboBox* box = ListBox(list);
  if (box == nullptr) return;
  // setCurrentIndex emits currentIndexChanged before it returns. With the flag set, the handler in
  // FollowList ignores it, so an older selection shown late does not replace a newer one in the
  // copy.
  showing_selection_ = true;
  box->setCurrentIndex(index);
  showing_selection_ = false;
}

std::string WindowSettings::ImageFile() { return copy_.ImageFile(); }

bool WindowSettings::EscapePressed() { return copy_.EscapePressed(); }

// Escape is noted but not consumed: the base filter returns false, so the key still reaches the
// watched object.
bool WindowSettings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    copy_.PressEscape();
  }
  return QObject::eventFilter(watched, event);
}
