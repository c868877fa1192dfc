#pragma once

// Texts that the command line and the windows show in the same words.

// Asked before a secondary basemap goes to the receiver, in place of the
// one it holds.
inline constexpr const char* kSecondaryBasemapQuestion = "secondary BASEMAP will be loaded, continue?";
