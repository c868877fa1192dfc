#include "ui/qt/dropped_file.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QString DroppedImageFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  // One image is sent at a time: a choice among several is not made here.
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const QFileInfo file(urls.front().toLocalFile());
  // A file that is gone by the time it is sent fails there as a typed name
  // does; a folder is never an image.
  if (file.isDir()) return {};
  return file.absoluteFilePath();
}
