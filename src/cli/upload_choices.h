#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/report/upload_report.h"
#include "upload/settings_model.h"

// The options of the command line as the settings an upload reads.

// The ports a search tries: --ports, or COM1..COM5 and the devices found.
std::vector<std::string> PortList(const CliOptions& options);

// The choices of one upload: `port` named, or "auto" for the search.
void ChooseSettings(SettingsModel& settings, const CliOptions& options,
                    const std::vector<std::string>& port_list, const std::string& port);

// "detailed map", "primary basemap", "secondary basemap".
std::string KindName(const std::string& kind);

UploadReport::Verbosity VerbosityOf(const CliOptions& options);
