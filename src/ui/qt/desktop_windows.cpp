#include "ui/qt/desktop_windows.h"

#include "ui/qt/debuglog.h"
#include "ui/qt/main.h"
#include "ui/qt/primdialog.h"
#include "ui/qt/window_feedback.h"
#include "ui/qt/window_settings.h"

DesktopWindows::DesktopWindows(const DesktopServices& services, const QStringList& given_ports,
                               const std::string& device_root)
    : feedback_(services.feedback) {
  form1_ = std::make_unique<TForm1>(services.state, services.uploads, services.feedback,
                                    services.boxes, services.files);
  form1_->ListPorts(device_root, given_ports);
  // Both are windows of their own that belong to the main window: they go
  // with it and stay in front of it.
  form2_ = new TForm2(form1_.get());
  // Beside the main window, whose width follows the fonts and the scale.
  const int beside = form1_->x() + form1_->sizeHint().width() + 16;
  if (form2_->x() < beside) form2_->move(beside, form2_->y());
  form3_ = new TForm3(form1_.get());

  form1_->SetLogWindow(form2_);
  form1_->SetPrimaryDialog(form3_);
  form3_->SetSendButton(form1_->SendButton());
  services.feedback.Attach(form2_, form1_->StatusLine(), form1_->Progress());
  services.feedback.AttachMainWindow(form1_.get());
  services.settings.Attach(*form1_, *form3_);
}

DesktopWindows::~DesktopWindows() {
  feedback_.Attach(nullptr, nullptr, nullptr);
  feedback_.AttachMainWindow(nullptr);
}
