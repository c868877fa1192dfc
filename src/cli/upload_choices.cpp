/*
 * Translates the parsed command line options into what an upload reads: the ports to search, the
 * settings model, the map's display name and the report's verbosity. The result of PortList can be
 * handed to ChooseSettings as its port list.
 */
#include "cli/upload_choices.h"

#include "domain/map_kinds.h"
#include "serial/ports/port_names.h"
#include "upload/port_list.h"

namespace {

// Selects `text` in the list, adding it first when the list lacks it.
void SelectOrAdd(SettingsModel& settings, ChoiceList list, const std::string& text) {
  if (settings.Select(list, text)) return;
  auto items = settings.Items(list);
  items.push_back(text);
  settings.SetItems(list, items);
  settings.Select(list, text);
}

}  // namespace

std::vector<std::string> PortList(const CliOptions& options) {
  if (options.ports) return *options.ports;
  return ComposePortList(ListSerialDevices(), {});
}

void ChooseSettings(SettingsModel& settings, const CliOptions& options,
                    const std::vector<std::string>& port_list, const std::string& port) {
  // The list goes in before the choice: SelectOrAdd reads the items back and appends a named port
  // that is not among them.
  settings.SetItems(ChoiceList::Ports, port_list);
  const bool port_named = port != "auto";
  if (port_named) SelectOrAdd(settings, ChoiceList::Ports, port);
  settings.SetOn(Option::SearchEveryPort, !port_named);
  if (options.rate != "auto") SelectOrAdd(settings, ChoiceList::Rates, options.rate);
  settings.SetOn(Option::SearchEveryRate, options.rate == "auto");
  // Each kind's setting is written, on or off, so a choice left from before is cleared. A word
  // that matches no row turns them all off.
  for (const MapKindRow& kind : kMapKindTable) settings.SetOn(kind.setting, options.kind == kind.word);
  settings.SetOn(Option::LegacyReceiver, options.legacy);
  settings.SetImageFile(options.file);
}

std::string KindName(const std::string& kind) {
  const MapKindRow* row = MapKindOfWord(kind);
  // An unknown word gets the first row's name, so the result can always be printed.
  return (row != nullptr ? *row : kMapKindTable.front()).name;
}

UploadReport::Verbosity VerbosityOf(const CliOptions& options) {
  return options.quiet     ? UploadReport::Verbosity::Quiet
         : options.verbose ? UploadReport::Verbosity::Verbose
                           : UploadReport::Verbosity::Normal;
}
