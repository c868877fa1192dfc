#include "serial/ports/port_identity.h"

#include "serial/ports/name_text.h"

// What is said of an identity, on every system; the reading of identities is
// the platform's (linux_port_identity.cpp, win32_port_identity.cpp).

std::string PortIdentity::Description() const {
  if (IsUsb()) {
    std::string text = product;
    if (text.empty()) {
      text = manufacturer;
    } else if (!manufacturer.empty() && !StartsWithNoCase(product, manufacturer)) {
      text = manufacturer + " " + product;
    }
    if (text.empty()) text = "USB serial adapter" + (driver.empty() ? "" : " (" + driver + ")");
    if (!interface.empty() && interface != product) text += " - " + interface;
    return text;
  }
  if (!uart_type.empty()) return uart_type + " UART" + (driver.empty() ? "" : " (" + driver + ")");
  if (no_uart) return "no UART";
  return driver;
}

std::string PortIdentity::VidPid() const {
  return IsUsb() ? vendor_id + ":" + product_id : std::string();
}
