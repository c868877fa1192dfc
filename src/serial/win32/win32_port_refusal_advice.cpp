#include "serial/ports/port_refusal_advice.h"

// Windows refuses a port that another program has open as "access denied".
const char* PermissionDeniedAdvice() {
  return "another program holds the port (close it, or unplug the adapter and plug it in again)";
}

const char* PortBusyAdvice() {
  return PermissionDeniedAdvice();
}
