#include "serial/ports/port_names.h"

#include <string_view>

#include "serial/ports/name_text.h"

int ComPortNumber(const std::string& name, int highest) {
  // Device names are case-blind on the system the port list comes from, so
  // "com1" is the same port as "COM1". No leading zero, so "COM01" is no port.
  if (!StartsWithNoCase(name, "COM")) return 0;
  const std::string_view number = std::string_view(name).substr(3);
  if (!AllDigits(number) || number[0] == '0' || number.size() > 4) return 0;
  const auto value = static_cast<int>(*DecimalValue(number));
  return value <= highest ? value : 0;
}

bool NaturalNameLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t a_end = i;
      size_t b_end = j;
      while (a_end < a.size() && IsDigit(a[a_end])) ++a_end;
      while (b_end < b.size() && IsDigit(b[b_end])) ++b_end;
      // Compare the numbers without their leading zeros: the longer is larger.
      size_t a_start = i;
      size_t b_start = j;
      while (a_start + 1 < a_end && a[a_start] == '0') ++a_start;
      while (b_start + 1 < b_end && b[b_start] == '0') ++b_start;
      const std::string_view a_number(a.data() + a_start, a_end - a_start);
      const std::string_view b_number(b.data() + b_start, b_end - b_start);
      if (a_number.size() != b_number.size()) return a_number.size() < b_number.size();
      if (a_number != b_number) return a_number < b_number;
      i = a_end;
      j = b_end;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal as numbers ("ttyS01", "ttyS1"): any fixed order
}

std::string WindowsDevicePath(const std::string& name) {
  // The device namespace's two prefixes name the same devices.
  std::string_view rest = name;
  bool prefixed = false;
  for (const std::string_view prefix : {"\\\\.\\", "\\\\?\\"}) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      prefixed = true;
      break;
    }
  }
  if (!prefixed && rest.substr(0, 2) == "\\\\") return name;
  // What Windows drops from a device name before it opens it.
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '.')) rest.remove_suffix(1);
  const int number = ComPortNumber(std::string(rest), 256);
  if (number > 0) return "\\\\.\\COM" + std::to_string(number);
  // A path (or nothing) is no device name.
  if (rest.empty() || rest.find_first_of("\\/:") != std::string_view::npos) return name;
  return "\\\\.\\" + std::string(rest);
}

