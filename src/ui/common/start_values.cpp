#include "ui/common/start_values.h"

#include "upload/settings_model.h"

std::string StartPort() { return SettingsModel::DefaultPorts().front(); }
