#include "ui/qt/port_selector.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

#include "upload/port_list.h"
#include "upload/settings_model.h"
#include "domain/upload_state.h"

// The open list's rows: the port name, then what is behind the port in a
// column of its own, in the colour of secondary text.
class PortItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void SetNameWidth(int width) { name_width_ = width; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString description = index.data(PortSelector::kDescriptionRole).toString();
    if (description.isEmpty()) return size;
    const QFontMetrics metrics = option.fontMetrics;
    const int name = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    size.setWidth(size.width() - name + name_width_ + Gap(metrics) +
                  metrics.horizontalAdvance(description));
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QString description = index.data(PortSelector::kDescriptionRole).toString();
    if (description.isEmpty()) return;
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QStyle* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    const QRect column = text.adjusted(name_width_ + Gap(item.fontMetrics), 0, 0, 0);
    if (column.width() <= 0) return;
    const bool selected = (item.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group =
        (item.state & QStyle::State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setFont(item.font);
    painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText
                                                       : QPalette::PlaceholderText));
    painter->drawText(column, Qt::AlignLeft | Qt::AlignVCenter,
                      item.fontMetrics.elidedText(description, Qt::ElideRight, column.width()));
    painter->restore();
  }

 private:
  static int Gap(const QFontMetrics& metrics) { return metrics.horizontalAdvance(QLatin1Char('M')) * 2; }

  int name_width_ = 0;
};

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// All that is known of a port, a fact a line, for its tool tip.
QString ToolTip(const QString& name, const PortIdentity& identity) {
  QStringList lines;
  if (!identity.Description().empty()) lines << Text(identity.Description());
  if (identity.IsUsb()) {
    QString usb = QStringLiteral("USB ") + Text(identity.VidPid());
    if (!identity.serial_number.empty()) usb += QStringLiteral(", serial ") + Text(identity.serial_number);
    lines << usb;
  }
  for (const std::string& path : {identity.device, identity.by_id}) {
    if (!path.empty() && Text(path) != name) lines << Text(path);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

void PortComboBox::showPopup() {
  emit PopupAboutToShow();
  QComboBox::showPopup();
}

PortSelector::PortSelector(QComboBox& box, const UploadState& state, const std::string& device_root,
                           const QStringList& given_ports, QObject* parent)
    : QObject(parent),
      box_(box),
      state_(state),
      reader_(device_root),
      device_root_(device_root),
      given_ports_(given_ports),
      delegate_(new PortItemDelegate(&box)) {
  for (const std::string& port : SettingsModel::DefaultPorts()) default_ports_ << Text(port);
  box_.setItemDelegate(delegate_);
  // Device paths are long: the list opens wide enough to show them whole.
  box_.view()->setTextElideMode(Qt::ElideLeft);

  settle_.setSingleShot(true);
  settle_.setInterval(250);
  connect(&settle_, &QTimer::timeout, this, &PortSelector::Refresh);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
  waiting_for_idle_.setInterval(500);
  connect(&waiting_for_idle_, &QTimer::timeout, this, &PortSelector::Refresh);
  if (auto* port_box = qobject_cast<PortComboBox*>(&box_)) {
    connect(port_box, &PortComboBox::PopupAboutToShow, this, &PortSelector::Refresh);
  }
  // A port chosen by hand, or by the search, replaces one that went away.
  connect(&box_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) lost_selection_.clear();
  });
  Refresh();
}

void PortSelector::WatchDeviceFolders() {
  // The by-id folder comes with the first adapter and goes with the last:
  // watched from when it is there, through /dev until then.
  const QString root = QString::fromStdString(device_root_);
  QStringList folders;
  for (const char* folder : {"dev", "dev/serial", "dev/serial/by-id"}) {
    const QString path = QDir(root).filePath(QLatin1String(folder));
    if (QDir(path).exists() && !watcher_.directories().contains(path)) folders << path;
  }
  if (!folders.isEmpty()) watcher_.addPaths(folders);
}

void PortSelector::Refresh() {
  if (!state_.UploadIdle) {
    if (!waiting_for_idle_.isActive()) waiting_for_idle_.start();
    return;
  }
  waiting_for_idle_.stop();
  WatchDeviceFolders();

  const std::vector<std::string> found = reader_.ListDevices();
  std::vector<std::string> given;
  for (const QString& port : given_ports_) given.push_back(port.toStdString());

  QStringList kept;
  QStringList descriptions;
  QStringList tool_tips;
  for (const std::string& name : ComposePortList(found, given)) {
    const PortIdentity identity = reader_.Identify(name);
    // A device found a moment ago that went away while it was read; a port
    // the list always holds, or one given, stays.
    const bool only_found = std::find(given.begin(), given.end(), name) == given.end() &&
                            std::find(found.begin(), found.end(), name) != found.end();
    if (identity.gone && only_found) continue;
    kept << Text(name);
    descriptions << Text(identity.Description());
    tool_tips << ToolTip(Text(name), identity);
  }
  Apply(kept, descriptions, tool_tips);
}

void PortSelector::Apply(const QStringList& names, const QStringList& descriptions,
                         const QStringList& tool_tips) {
  const QString field = box_.currentText();
  // Ports that went away. The selected one is unselected first: the box
  // would otherwise select a neighbour, which the search would then use.
  for (int i = box_.count() - 1; i >= 0; --i) {
    if (names.contains(box_.itemText(i))) continue;
    if (i == box_.currentIndex()) {
      lost_selection_ = box_.itemText(i);
      box_.setCurrentIndex(-1);
      box_.setEditText(field);
    }
    box_.removeItem(i);
  }
  // Ports that came, each at its place; the ones kept are in the same order.
  for (int i = 0; i < names.size(); ++i) {
    if (i < box_.count() && box_.itemText(i) == names[i]) continue;
    box_.insertItem(i, names[i]);
  }
  if (box_.currentIndex() < 0 && !lost_selection_.isEmpty()) {
    const int back = box_.findText(lost_selection_, Qt::MatchExactly);
    if (back >= 0) box_.setCurrentIndex(back);
  }
  for (int i = 0; i < names.size(); ++i) {
    if (box_.itemData(i, kDescriptionRole).toString() != descriptions[i]) {
      box_.setItemData(i, descriptions[i], kDescriptionRole);
    }
    if (box_.itemData(i, Qt::ToolTipRole).toString() != tool_tips[i]) {
      box_.setItemData(i, tool_tips[i].isEmpty() ? QVariant() : QVariant(tool_tips[i]),
                       Qt::ToolTipRole);
    }
  }
  FitPopupWidth();
}

void PortSelector::FitPopupWidth() {
  QAbstractItemView* view = box_.view();
  int name_width = 0;
  for (int i = 0; i < box_.count(); ++i) {
    name_width = std::max(name_width, view->fontMetrics().horizontalAdvance(box_.itemText(i)));
  }
  delegate_->SetNameWidth(name_width);
  view->setMinimumWidth(view->sizeHintForColumn(0) + view->verticalScrollBar()->sizeHint().width());
}
