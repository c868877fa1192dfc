# Fails when a source file under SOURCE_DIR includes a header of a layer
# above its own. Layers, lowest first: serial, domain, protocol, upload, then
# cli and ui side by side (neither includes the other).
#   cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(rank_serial 0)
set(rank_domain 1)
set(rank_protocol 2)
set(rank_upload 3)
set(rank_cli 4)
set(rank_ui 4)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(violations "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  if(NOT DEFINED rank_${layer})
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    # The path between the quotes or the angle brackets, with any leading
    # ./ and ../ taken off: "../upload/x.h" names the upload layer as much
    # as "upload/x.h" and <upload/x.h> do.
    string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
    string(REGEX REPLACE "^(\\.\\.?/)+" "" path "${path}")
    string(REGEX MATCH "^[^/]+/" target "${path}")
    string(REGEX REPLACE "/$" "" target "${target}")
    if(target STREQUAL "" OR NOT DEFINED rank_${target} OR target STREQUAL layer)
      continue()
    endif()
    if(rank_${target} GREATER_EQUAL rank_${layer})
      string(APPEND violations "  ${source}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A layer includes from a layer above it or beside it:\n${violations}")
endif()
