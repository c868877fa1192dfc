# The layer check itself: each include form that reaches a layer above must
# fail the check, and a tree that keeps to its layers must pass it.
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK_DIR=<scratch> -P layer_check_test.cmake
function(run_check tree expect_failure what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(expect_failure AND result EQUAL 0)
    message(FATAL_ERROR "not caught: ${what}")
  elseif(NOT expect_failure AND NOT result EQUAL 0)
    message(FATAL_ERROR "refused although it keeps to its layers: ${what}\n${errors}")
  endif()
endfunction()

set(cases
  "serial|#include \"domain/upload_state.h\""
  "domain|#include <protocol/frames.h>"
  "protocol|#include \"../upload/thread.h\""
  "protocol|#include \"./../upload/thread.h\""
  "upload|  #  include <cli/main.h>"
  "cli|#include \"ui/main.h\""
  "ui|#include \"../cli/exit_status.h\""
  "domain|#include \"serial/linux/linux_wait.h\""
  "serial/network|#include \"serial/win32/win32_text.h\""
  "ui/qt|#include \"ui/win32/resource.h\""
  "ui/win32|#include \"ui/qt/main.h\""
  "ui/common|#include \"ui/qt/main.h\""
  "ui/common|#include <QString>"
  "ui/common|#include <QtWidgets/QWidget>"
  "ui/common|#include <Windows.h>"
  "domain|#ifdef _WIN32"
  "cli|#if defined(__linux__)")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 layer)
  list(GET parts 1 line)
  math(EXPR n "${n} + 1")
  set(tree ${WORK_DIR}/case${n})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${layer}/a.cpp "${line}\n")
  run_check(${tree} TRUE "${layer}: ${line}")
endforeach()

set(tree ${WORK_DIR}/clean)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/upload/a.cpp
  "#include \"serial/x.h\"\n#include <domain/y.h>\n#include \"../protocol/z.h\"\n#include <vector>\n#include \"a.h\"\n")
run_check(${tree} FALSE "includes of lower layers, the library's, the same folder's")

# A platform's own files reach its backend's headers; a serial file may ask
# for the platform.
set(tree ${WORK_DIR}/platform_files)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/cli/win32_platform.cpp "#include \"serial/win32/win32_text.h\"\n")
file(WRITE ${tree}/ui/win32/main.cpp "#include \"serial/win32/win32_text.h\"\n#include \"ui/win32/resource.h\"\n")
file(WRITE ${tree}/serial/linux/linux_wait.cpp "#include \"serial/linux/linux_wait.h\"\n")
file(WRITE ${tree}/serial/runtime/stop_signal.h "#ifdef _WIN32\n#endif\n")
file(WRITE ${tree}/ui/common/send.cpp "#include \"ui/common/send.h\"\n#include \"upload/port_checks.h\"\n#include <string>\n")
file(WRITE ${tree}/ui/qt/main.cpp "#include <QString>\n#include \"ui/common/send.h\"\n")
run_check(${tree} FALSE "a platform's files, a serial file's platform test")
