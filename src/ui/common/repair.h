#pragma once

struct UploadState;
class MainWindowActions;

// The repair box. "OK": a running upload is terminated first (its receiver
// gets the end frame), then the repair path is set and Send clicked, so the
// new run takes the repair path and the old one never does. "Cancel" clears
// the repair path only while no upload runs: a running one keeps the path
// it was started on.
void Repair(UploadState& state, MainWindowActions& window);
