# Runs one fuzz target on its seeds and prints what the run did.
#   cmake -DFUZZER=<program> -DNAME=<name> -DMAX_LEN=<bytes> -DSEEDS=<folder>
#         -DWORK_DIR=<folder> -P RunFuzzer.cmake
# Environment: GPSUPLOAD_FUZZ_SECONDS (default 5), GPSUPLOAD_FUZZ_CORPUS (a
# folder that keeps the new inputs of every run, one subfolder per target;
# without it they go to a scratch folder under WORK_DIR emptied first).
# The seed folder is only read: libFuzzer writes new inputs into the first
# folder it is given, which is always the scratch or kept one.
# A crash, a failed check or a sanitizer report fails the run; the input
# is kept under WORK_DIR/artifacts/<name>/ and the log's tail is printed.
foreach(var FUZZER NAME MAX_LEN SEEDS WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(seconds 5)
if(NOT "$ENV{GPSUPLOAD_FUZZ_SECONDS}" STREQUAL "")
  set(seconds "$ENV{GPSUPLOAD_FUZZ_SECONDS}")
endif()
if(NOT "$ENV{GPSUPLOAD_FUZZ_CORPUS}" STREQUAL "")
  set(corpus "$ENV{GPSUPLOAD_FUZZ_CORPUS}/${NAME}")
else()
  set(corpus "${WORK_DIR}/scratch/${NAME}")
  file(REMOVE_RECURSE "${corpus}")
endif()
set(artifacts "${WORK_DIR}/artifacts/${NAME}/")
set(log "${WORK_DIR}/logs/${NAME}.log")
file(MAKE_DIRECTORY "${corpus}" "${artifacts}" "${WORK_DIR}/logs")

set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${seconds} -max_len=${MAX_LEN} -timeout=10
          -print_final_stats=1 -artifact_prefix=${artifacts} "${corpus}" "${SEEDS}"
  RESULT_VARIABLE result
  OUTPUT_FILE "${log}"
  ERROR_FILE "${log}")

file(READ "${log}" text)
macro(stat var pattern)
  set(${var} "?")
  if(text MATCHES "${pattern}")
    set(${var} "${CMAKE_MATCH_1}")
  endif()
endmacro()
stat(executions "stat::number_of_executed_units: +([0-9]+)")
stat(per_second "stat::average_exec_per_sec: +([0-9]+)")
stat(new_units "stat::new_units_added: +([0-9]+)")
stat(peak_rss "stat::peak_rss_mb: +([0-9]+)")
stat(run_seconds "Done [0-9]+ runs in ([0-9]+) second")
stat(units "DONE[^\n]* corp: ([0-9]+/[0-9]+[a-zA-Z]*)")
file(GLOB kept "${corpus}/*")
list(LENGTH kept kept_count)
string(REGEX MATCHALL "Test unit written to [^\n]*" written "${text}")
list(LENGTH written crashes)

string(CONCAT summary "${NAME}: ${executions} executions in ${run_seconds} s (${per_second}/s), "
       "corpus ${units} (units/size), ${new_units} new, ${kept_count} files in ${corpus}, "
       "peak RSS ${peak_rss} MB, ${crashes} crashes")
file(WRITE "${WORK_DIR}/logs/${NAME}.summary" "${summary}\n")

if(NOT result EQUAL 0)
  string(LENGTH "${text}" length)
  set(tail_start 0)
  if(length GREATER 12000)
    math(EXPR tail_start "${length} - 12000")
  endif()
  string(SUBSTRING "${text}" ${tail_start} -1 tail)
  message("${tail}")
  message(FATAL_ERROR "fuzz ${NAME}: failed (exit ${result}) after ${executions} executions; "
                      "input kept in ${artifacts}, whole log in ${log}")
endif()
message("fuzz ${summary}")
