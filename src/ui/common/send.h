#pragma once

struct UploadState;
class MainWindowActions;

// Send: progress 1; then the checks in their order (a file name, an image
// that can be sent, a search a raw TCP port can carry, the secondary
// basemap question, the primary basemap test); then the upload starts.
// Each refusal is a "Warning" box and ends Send; nothing reaches a port
// before all have passed.
void Send(const UploadState& state, MainWindowActions& window);

// Send's last step: a click on Terminate ends a running upload, the last
// run's open-failure hint goes, then a new upload starts.
void StartUpload(MainWindowActions& window);
