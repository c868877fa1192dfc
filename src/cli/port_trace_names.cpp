/*
 * Builds one trace file name per port in three passes: count the short labels, choose the short or
 * the whole-name label for each port, then number the labels that still collide.
 */
#include "cli/port_trace_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace {

// `text` as a part of a file name: no folder, no blank, no control byte.
std::string Label(const std::string& text) {
  std::string label = text;
  for (char& c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  }
  // Outer underscores go, so "/dev/ttyS0" becomes "dev_ttyS0"; a name with nothing else left
  // becomes "port".
  const size_t first = label.find_first_not_of('_');
  if (first == std::string::npos) return "port";
  return label.substr(first, label.find_last_not_of('_') - first + 1);
}

std::string LastPart(const std::string& port) {
  const size_t slash = port.find_last_of('/');
  const std::string last = slash == std::string::npos ? port : port.substr(slash + 1);
  return last.empty() ? port : last;
}

}  // namespace

std::vector<std::string> PortTraceNames(const std::string& trace, const std::vector<std::string>& ports) {
  std::vector<std::string> labels;
  std::map<std::string, int> short_uses;
  for (const std::string& port : ports) ++short_uses[Label(LastPart(port))];
  for (const std::string& port : ports) {
    const std::string short_label = Label(LastPart(port));
    labels.push_back(short_uses[short_label] == 1 ? short_label : Label(port));
  }
  // Whole names can still meet ("/a_b" and "/a/b"); the later port gives way.
  std::set<std::string> taken;
  std::vector<std::string> names;
  for (const std::string& label : labels) {
    std::string unique = label;
    // A numbered name must also differ from every port's plain label, or it would take a later
    // port's name: labels "x", "x", "x-2" become "x", "x-3", "x-2".
    for (int n = 2; taken.count(unique) > 0 || (unique != label && std::count(labels.begin(), labels.end(), unique) > 0);
         ++n) {
      unique = label + "-" + std::to_string(n);
    }
    taken.insert(unique);
    names.push_back(trace + "." + unique);
  }
  return names;
}
