#pragma once

#include <string_view>

#include "serial/ports/port_identity.h"

// What a Windows device instance ID tells of a USB serial adapter: its
// vendor and product IDs, and its serial number when the device has one.
//   USB\VID_0403&PID_6001\A50285BI           serial number A50285BI
//   USB\VID_067B&PID_2303\5&2B3C1A2&0&2      none (Windows made the last part up)
//   USB\VID_2341&PID_0043&MI_00\6&1F2E&0&0000  one interface of a composite device
//   FTDIBUS\VID_0403+PID_6001+A50285BIA\0000 the adapter maker's own bus
// Fills those fields of `identity`; other IDs (ACPI\PNP0501\1) leave it as
// it was.
void ReadDeviceInstanceId(std::string_view instance_id, PortIdentity& identity);
