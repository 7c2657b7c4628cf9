# Layers point down: the PDF and engine modules include nothing from the dispatcher's layer.
#   cmake -DROOT=<source folder> -P check_layers.cmake
file(GLOB_RECURSE sources ${ROOT}/src/pdf/* ${ROOT}/src/engine/*)
set(bad)
foreach(f ${sources})
  file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]lib/")
  if(hits)
    list(APPEND bad "${f}: ${hits}")
  endif()
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "includes from src/lib below it:\n${bad}")
endif()
