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
  "ui|#include \"../cli/exit_status.h\"")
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
