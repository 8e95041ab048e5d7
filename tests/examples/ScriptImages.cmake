# Replays a gesture script with the viewer into an empty folder and checks what it wrote:
# the first image, then one image per step (OUT-001.png to OUT-<STEPS>.png), and nothing
# else.
#
#   cmake -DVIEWER=... -DTEMPLATE=... -DDATA=... -DSCRIPT=... -DOUT_DIR=... -DSTEPS=N -P ScriptImages.cmake
foreach(name VIEWER TEMPLATE DATA SCRIPT OUT_DIR STEPS)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "ScriptImages.cmake needs -D${name}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
execute_process(COMMAND "${VIEWER}" render "${TEMPLATE}" "${DATA}" "${OUT_DIR}/OUT.png" --script "${SCRIPT}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the viewer ended with ${status}")
endif()

set(expected "OUT.png")
foreach(step RANGE 1 ${STEPS})
  string(LENGTH "${step}" digits)
  set(number "${step}")
  if(digits LESS 3)
    math(EXPR padding "3 - ${digits}")
    string(REPEAT "0" ${padding} zeros)
    set(number "${zeros}${step}")
  endif()
  list(APPEND expected "OUT-${number}.png")
endforeach()

file(GLOB written RELATIVE "${OUT_DIR}" "${OUT_DIR}/*")
list(SORT written)
list(SORT expected)
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "expected the images ${expected}, the viewer wrote ${written}")
endif()
foreach(image IN LISTS expected)
  file(SIZE "${OUT_DIR}/${image}" bytes)
  if(bytes EQUAL 0)
    message(FATAL_ERROR "${image} is empty")
  endif()
endforeach()
