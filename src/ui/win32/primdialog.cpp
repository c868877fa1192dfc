/*
 * Runs the primary basemap dialog as a hidden, modeless window that is shown and hidden on demand.
 * DialogProc finds its object through the pointer stored at WM_INITDIALOG and hands button clicks
 * to the rules, which act on the dialog through the PrimaryDialogActions overrides. A change of
 * radio button goes straight to the family_changed callback instead.
 */
#include "ui/win32/primdialog.h"

#include <utility>

#include "serial/win32/win32_text.h"
#include "ui/win32/resource.h"
#include "upload/shared_texts.h"

TForm3::TForm3(HINSTANCE instance, std::function<void()> send, std::function<void(bool)> family_changed)
    : send_(std::move(send)), family_changed_(std::move(family_changed)) {
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_FORM3), nullptr, DialogProc,
                               reinterpret_cast<LPARAM>(this));
  CheckRadioButton(window_, IDC_RADIOBUTTON1, IDC_RADIOBUTTON2, IDC_RADIOBUTTON2);
  SetWindowPos(window_, nullptr, 670, 217, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The warning in the command line's words.
  const int labels[] = {IDC_FORM3_LABEL1, IDC_FORM3_LABEL2, IDC_FORM3_LABEL3};
  // The warning may have no more lines than there are labels, since its size alone bounds the
  // loop.
  for (size_t i = 0; i < kPrimaryBasemapWarning.size(); ++i) {
    SetDlgItemTextW(window_, labels[i], WideFromUtf8(kPrimaryBasemapWarning[i]).c_str());
  }
  rules_.FormCreate();
}

TForm3::~TForm3() {
  // The handle is null when the dialog could not be created.
  if (window_ != nullptr) DestroyWindow(window_);
}

void TForm3::ShowDialog() {
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

void TForm3::HideDialog() { ShowWindow(window_, SW_HIDE); }

INT_PTR CALLBACK TForm3::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // Keeps the `this` given to CreateDialogParamW for all later messages.
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    return TRUE;
  }
  auto* form = reinterpret_cast<TForm3*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages sent before WM_INITDIALOG find no object yet and get the default handling.
  if (form == nullptr) return FALSE;
  switch (message) {
    case WM_CLOSE:
      // Hidden with no answer: the next Send with "bsmap prim." asks again.
      ShowWindow(window, SW_HIDE);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_FORM3_BUTTON1: form->rules_.Button1Click(); return TRUE;
        case IDC_FORM3_BUTTON2: form->rules_.Button2Click(); return TRUE;
        case IDC_RADIOBUTTON1:
        case IDC_RADIOBUTTON2:
          // Either radio button reports RadioButton1's state, whatever the notification, so the
          // callback can hear the same value several times in a row.
          form->family_changed_(IsDlgButtonChecked(window, IDC_RADIOBUTTON1) == BST_CHECKED);
          return TRUE;
        // Neither Enter nor Escape answers the dialog.
        case IDOK:
        case IDCANCEL: return TRUE;
        default: break;
      }
      break;
    default: break;
  }
  return FALSE;
}
