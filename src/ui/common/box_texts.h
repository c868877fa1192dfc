#pragma once

#include <string>

// The information box's and the repair box's texts, in UTF-8: lines ended
// by CR LF, the last one too.
std::string InformationText();
std::string RepairText();
