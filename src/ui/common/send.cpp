#include "ui/common/send.h"

#include <cstdint>
#include <string>

#include "domain/image_file.h"
#include "domain/upload_state.h"
#include "ui/common/main_window_actions.h"
#include "upload/port_checks.h"
#include "upload/shared_texts.h"

std::vector<std::string> SearchedPorts(bool search_every_port, const std::vector<std::string>& listed,
                                       int selected) {
  if (search_every_port) return listed;
  if (selected < 0 || static_cast<size_t>(selected) >= listed.size()) return {};
  return {listed[static_cast<size_t>(selected)]};
}

void Send(const UploadState& state, MainWindowActions& window) {
  window.ShowProgress(1);
  const std::string name = window.ImageFileName();
  if (name.empty()) {
    window.ShowBox("Warning", "File is not selected", BoxButtons::Ok);
    return;
  }
  // Checked before the receiver is searched for and put into upload mode:
  // a run that found out only when it opened the file would leave the
  // receiver waiting for frames.
  uint64_t size = 0;
  if (const std::string problem = ImageFileProblem(name, size); !problem.empty()) {
    window.ShowBox("Warning", problem, BoxButtons::Ok);
    return;
  }
  // A raw TCP port cannot carry the search: refused before anything is
  // sent. The repair path searches nothing and may use one.
  if (!state.RepairMode) {
    if (const std::string refusal = RawSocketRefusal(window.SearchedPorts()); !refusal.empty()) {
      window.ShowBox("Warning", refusal, BoxButtons::Ok);
      return;
    }
  }
  if (window.MapKindChecked(MapKind::SecondaryBasemap) &&
      window.ShowBox("Warning", kSecondaryBasemapQuestion, BoxButtons::OkCancel) == BoxAnswer::Cancel) {
    return;
  }
  if (window.MapKindChecked(MapKind::PrimaryBasemap) && !window.PrimaryBasemapTest()) return;
  StartUpload(window);
}

void StartUpload(MainWindowActions& window) {
  // A running upload ends exactly as by Terminate first.
  window.ClickTerminate();
  // The last run's hint is not this one's.
  window.ClearOpenFailureHint();
  window.StartWorker();
}
