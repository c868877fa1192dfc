#pragma once

#include <string>
#include <string_view>

// What the port list shows beside a port's name: what Windows calls the
// device behind it ("USB Serial Port (COM4)"), without the port name in
// brackets at its end that the row already starts with ("COM4  USB Serial
// Port"). Empty when nothing is known or nothing is left but the name.
std::string PortDetail(std::string_view port_name, std::string_view friendly_name);

// What Windows calls the device behind a port, from SetupAPI's Ports class
// ("USB Serial Port (COM4)"); empty when it lists none for the port.
std::string PortDeviceName(const std::string& port_name);
