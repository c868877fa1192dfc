# Fails when a source file under SOURCE_DIR breaks the layout's rules:
# - a layer includes a header of a layer above its own. Layers, lowest
#   first: serial, domain, protocol, upload, then cli and ui side by side
#   (neither includes the other);
# - a file that is not itself a platform's includes a system backend's
#   header (serial/linux/, serial/win32/): everything else reaches a backend
#   through the shared headers. A platform's file lives in a folder of that
#   platform's name or carries its name as a prefix (win32_text.cpp);
# - one toolkit's windows include the other's (ui/qt/, ui/win32/), or
#   what both windows share (ui/common/) includes a toolkit's header (Qt's,
#   the Windows API's);
# - a file above the serial layer asks which platform it is built for
#   (#if with _WIN32, __linux__ ...): CMake chooses the platform's files.
#   cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
cmake_policy(SET CMP0057 NEW)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(rank_serial 0)
set(rank_domain 1)
set(rank_protocol 2)
set(rank_upload 3)
set(rank_cli 4)
set(rank_ui 4)
set(platforms linux win32)
set(toolkits qt win32)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(violations "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  if(NOT DEFINED rank_${layer})
    continue()
  endif()
  # The platform this file belongs to, if any: a folder of its name on the
  # way to the file, or its name as the file's prefix.
  set(own_platform "")
  foreach(platform IN LISTS platforms)
    if(source MATCHES "(^|/)${platform}/" OR source MATCHES "(^|/)${platform}_[^/]*$")
      set(own_platform ${platform})
    endif()
  endforeach()
  set(own_toolkit "")
  if(layer STREQUAL "ui" AND source MATCHES "^ui/([^/]+)/")
    set(own_toolkit ${CMAKE_MATCH_1})
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    # The path between the quotes or the angle brackets, with any leading
    # ./ and ../ taken off: "../upload/x.h" names the upload layer as much
    # as "upload/x.h" and <upload/x.h> do.
    string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
    string(REGEX REPLACE "^(\\.\\.?/)+" "" path "${path}")
    string(TOLOWER "${path}" lower_path)
    if(source MATCHES "^ui/common/" AND
       (path MATCHES "^Q[A-Za-z]*$" OR path MATCHES "^Qt[A-Za-z]*/" OR path MATCHES "^ui_[A-Za-z_]+\\.h$" OR
        lower_path MATCHES "^(windows|commctrl|commdlg|shellapi|dbt|winuser)\\.h$"))
      string(APPEND violations "  ${source} (a toolkit's header in what both windows share): ${line}\n")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+/" target "${path}")
    string(REGEX REPLACE "/$" "" target "${target}")
    if(target STREQUAL "" OR NOT DEFINED rank_${target})
      continue()
    endif()
    if(NOT target STREQUAL layer AND rank_${target} GREATER_EQUAL rank_${layer})
      string(APPEND violations "  ${source}: ${line}\n")
      continue()
    endif()
    if(path MATCHES "^serial/([^/]+)/" AND CMAKE_MATCH_1 IN_LIST platforms
       AND NOT CMAKE_MATCH_1 STREQUAL own_platform)
      string(APPEND violations "  ${source} (not a ${CMAKE_MATCH_1} file): ${line}\n")
      continue()
    endif()
    if(path MATCHES "^ui/([^/]+)/" AND CMAKE_MATCH_1 IN_LIST toolkits
       AND NOT CMAKE_MATCH_1 STREQUAL own_toolkit)
      string(APPEND violations "  ${source} (not a ${CMAKE_MATCH_1} window): ${line}\n")
    endif()
  endforeach()
  if(NOT layer STREQUAL "serial")
    file(STRINGS ${SOURCE_DIR}/${source} platform_tests
         REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)[ \t(!]*.*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__)")
    foreach(line IN LISTS platform_tests)
      string(APPEND violations "  ${source} (asks for the platform above the serial layer): ${line}\n")
    endforeach()
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "A source breaks the layout's rules:\n${violations}")
endif()
