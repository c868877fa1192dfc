#include "domain/upload_context.h"

void UploadContext::Report(const std::string& text) {
  CheckStop();
  ::Report(feedback, text);
}

void UploadContext::LogLine(const std::string& text) {
  CheckStop();
  feedback.LogLine(text);
}

void UploadContext::ShowStatus(const std::string& text) {
  CheckStop();
  feedback.ShowStatus(text);
}

void UploadContext::ShowProgress(int position) {
  CheckStop();
  feedback.ShowProgress(position);
}

int UploadContext::LogLineCount() {
  CheckStop();
  const int count = feedback.LogLineCount(stop);
  CheckStop();  // the answer may have been cut short by the stop
  return count;
}

void UploadContext::DeleteLogLine(int index) {
  CheckStop();
  feedback.DeleteLogLine(index);
}

void UploadContext::RepaintLog() {
  CheckStop();
  feedback.RepaintLog(stop);
  CheckStop();
}

void UploadContext::Notify(const UploadEvent& event) {
  CheckStop();
  feedback.Notify(event);
}

bool UploadContext::Checked(CheckControl control) {
  CheckStop();
  return settings.Checked(control);
}

int UploadContext::ItemCount(ListControl list) {
  CheckStop();
  return settings.ItemCount(list);
}

std::string UploadContext::Item(ListControl list, int index) {
  CheckStop();
  return settings.Item(list, index);
}

int UploadContext::ItemIndex(ListControl list) {
  CheckStop();
  return settings.ItemIndex(list);
}

void UploadContext::SetItemIndex(ListControl list, int index) {
  CheckStop();
  settings.SetItemIndex(list, index);
}

std::string UploadContext::FileName() {
  CheckStop();
  return settings.FileName();
}

bool UploadContext::EscapePressed() {
  CheckStop();
  return settings.EscapePressed();
}
