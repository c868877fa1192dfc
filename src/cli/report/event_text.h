#pragma once

#include <optional>
#include <string>

#include "domain/upload_event.h"
#include "domain/upload_outcome.h"

// The command line's words for what an upload's events tell a person, one
// wording for a single upload and for each of several. Every text names its
// port, so it reads the same with or without a port in front of the line.
// Nothing for an event that has no line of its own (blocks, the end).
std::optional<std::string> EventText(const UploadEvent& event, const std::string& kind_name);

// The JSON name of an outcome: "transmitted", "no_final_reply", ...
std::string OutcomeName(UploadOutcome outcome);

// How an upload ended, in words: "transmitted", "no final reply", ...; the
// JSON `outcome` with blanks for its underscores.
std::string OutcomeText(UploadOutcome outcome);
