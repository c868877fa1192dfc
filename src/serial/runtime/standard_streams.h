#pragma once

// A program started with its standard streams closed (`<&- >&- 2>&-`, as
// some service managers start programs) would give the next descriptor it
// opens, a port or a file, the number of one of them, and its own status
// lines and log would then go out on the receiver's line. Called first
// thing in main, before any port or file opens: each standard stream that
// is closed is opened on the null device. False when one could not be.
bool HoldStandardStreams();
