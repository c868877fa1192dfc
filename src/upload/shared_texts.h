#pragma once

#include <array>

// Texts that the command line and the windows show in the same words.

// Asked before a secondary basemap goes to the receiver, in place of the
// one it holds.
inline constexpr const char* kSecondaryBasemapQuestion = "secondary BASEMAP will be loaded, continue?";

// The primary basemap warning: the dialog's three lines, which the command
// line asks as one, joined by blanks.
inline constexpr std::array<const char*, 3> kPrimaryBasemapWarning = {
    "primary BASEMAP will be loaded,",
    "be sure you have appropriate basemap image (in case to restore)",
    "CONTINUE?",
};
