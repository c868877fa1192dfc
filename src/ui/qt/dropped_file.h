#pragma once

#include <QString>

class QMimeData;

// The image file in what is dragged onto a window: one local file that is
// not a folder, as a full name. Empty for anything else (several files, a
// folder, a remote address, plain text), which the window does not take.
QString DroppedImageFile(const QMimeData* data);
