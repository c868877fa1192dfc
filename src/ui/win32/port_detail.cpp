/*
 * Gets the device description for a port and cuts off the trailing port name that would repeat the
 * row's own.
 */
#include "ui/win32/port_detail.h"

#include <cctype>

#include "serial/ports/name_text.h"
#include "serial/ports/port_identity.h"

namespace {

std::string_view TrimmedRight(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string PortDetail(std::string_view port_name, std::string_view friendly_name) {
  std::string_view detail = TrimmedRight(friendly_name);
  if (SameNoCase(detail, port_name)) return {};
  // Windows names a port's device "<description> (COMn)", in any case.
  const size_t open = detail.rfind('(');
  // For "USB Serial Port (COM4)" the bracket is at 16 of 22 characters, so 22 - 16 - 2 = 4
  // characters from 17 on give "COM4". A bracket naming anything else stays part of the
  // description.
  if (open != std::string_view::npos && detail.back() == ')' &&
      SameNoCase(detail.substr(open + 1, detail.size() - open - 2), port_name)) {
    detail = TrimmedRight(detail.substr(0, open));
  }
  return std::string(detail);
}

std::string PortDeviceName(const std::string& port_name) {
  return PortIdentityReader().Identify(port_name).Description();
}
