#pragma once

// What a system's refusal of a port most often means, in a user's words,
// without the reason the system gave: each system's file says it, since
// the causes differ (a missing group on Linux; another program on Windows,
// which reports a held port as access denied).
const char* PermissionDeniedAdvice();
const char* PortBusyAdvice();
