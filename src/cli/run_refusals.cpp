/*
 * Checks the names of a run's output files against the image, the ports and one another. Outputs
 * are taken in the order given and the first clash found is returned as the reason; an empty
 * string means there was none.
 */
#include "cli/run_refusals.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "serial/ports/file_identity.h"

namespace {

// Whether two file names reach one file: by identity when both exist, by
// their whole path otherwise (a file not there yet is made by its name).
bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = IdentityOfFile(a);
  const std::optional<FileIdentity> second = IdentityOfFile(b);
  if (first && second) return *first == *second;
  // A file that exists and one that does not cannot be the same.
  if (first || second) return false;
  std::error_code error;
  // Resolves the part of the path that exists and tidies the rest by its text, so "new/../run.log"
  // equals "run.log" when "new" is not there. If that fails, the names are compared as given.
  const auto whole_a = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
  if (error) return a == b;
  const auto whole_b = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
  if (error) return a == b;
  return whole_a == whole_b;
}

}  // namespace

std::string OutputFileRefusal(const std::string& image, const std::vector<OutputFile>& outputs,
                              const std::vector<std::string>& ports) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const OutputFile& output = outputs[i];
    if (output.name.empty() || output.name == "-") continue;
    if (SameFile(output.name, image)) {
      return "the " + output.what + " file " + output.name + " is the image file " + image +
             ": writing it would destroy the map; name another file";
    }
    // Ports are compared only when the output has an identity. Otherwise two missing identities
    // could count as a match.
    if (const std::optional<FileIdentity> identity = IdentityOfFile(output.name)) {
      for (const std::string& port : ports) {
        if (IdentityOfPort(port) == identity) {
          return "the " + output.what + " file " + output.name + " is the port " + port +
                 ": writing it would put text on the receiver's line; name another file";
        }
      }
    }
    // Looking back only at earlier outputs checks each pair once: the third is compared with the
    // first and the second.
    for (size_t j = 0; j < i; ++j) {
      const OutputFile& earlier = outputs[j];
      if (earlier.name.empty() || earlier.name == "-") continue;
      if (SameFile(output.name, earlier.name)) {
        return "the " + earlier.what + " file " + earlier.name + " and the " + output.what + " file " +
               output.name + " are one file: each needs a file of its own";
      }
    }
  }
  return {};
}
