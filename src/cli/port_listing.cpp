#include "cli/port_listing.h"

#include <algorithm>

namespace {

// Columns line up by characters, not bytes: a USB string may hold UTF-8.
size_t Width(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::vector<ListedPort> DescribePorts(const std::vector<std::string>& names,
                                      const PortIdentityReader& reader) {
  std::vector<ListedPort> ports;
  for (const std::string& name : names) {
    PortIdentity identity = reader.Identify(name);
    if (identity.gone) continue;
    ports.push_back({name, std::move(identity)});
  }
  return ports;
}

void WritePortListing(std::ostream& out, const std::vector<ListedPort>& ports, ListingStyle style) {
  std::vector<std::vector<std::string>> rows;
  if (style.terminal) {
    rows.push_back({"PORT", "DESCRIPTION", "VID:PID", "SERIAL"});
    if (style.verbose) {
      rows.front().push_back("DEVICE");
      rows.front().push_back("BY-ID");
    }
  }
  for (const ListedPort& port : ports) {
    const PortIdentity& id = port.identity;
    rows.push_back({port.name, id.Description(), id.VidPid(), id.serial_number});
    if (style.verbose) {
      rows.back().push_back(id.device);
      rows.back().push_back(id.by_id);
    }
  }

  if (!style.terminal) {
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) out << (i == 0 ? "" : "\t") << row[i];
      out << '\n';
    }
    return;
  }

  // Columns as wide as their longest entry, two blanks apart; no blanks at
  // a line's end.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      line += row[i];
      line.append(widths[i] - Width(row[i]), ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
}
