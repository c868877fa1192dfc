/*
 * Gives the Linux wording of the advice shown when opening a port is denied or busy.
 */
#include "serial/ports/port_refusal_advice.h"

const char* PermissionDeniedAdvice() {
  return "your user needs the 'dialout' group (sudo usermod -aG dialout $USER, then log in again)";
}

const char* PortBusyAdvice() {
  return "another program holds the port (ModemManager and brltty often grab USB serial adapters)";
}
