# Fails when a quoted include runs against the project's layering.
#
#   cmake -DROOT=<source tree> -P CheckLayering.cmake
#
# Between libraries: the platform layers build on one another in the order vorn, plavex,
# vornui, kro; transport and Linvora use the platform and never each other.
#
# Inside transport the folders are floors, from the top: templates, model, records,
# protocol, depot, reports, library. A header includes its own floor and those above it;
# what lies below is forward-declared. A source follows the same rule but for the seams
# listed in ALLOWED below, each with the reason it may reach down.

# Rank of each platform layer; a layer may include its own and lower ranks.
set(PLATFORM_RANK_vorn 0)
set(PLATFORM_RANK_plavex 1)
set(PLATFORM_RANK_vornui 2)
set(PLATFORM_RANK_kro 3)

# Floors of transport, from the top.
set(TRANSPORT_FLOORS templates model records protocol depot reports library)

# Includes that reach down against the floors, as "including file|included file|reason".
# A path ending in "/" stands for every file below it (for an including folder, every
# source below it).
set(ALLOWED
  "transport/model/TransportModelDatabase.cpp|transport/transport.h|the registry's class list names every class of the library"
  "transport/model/ClassSlice.h|transport/transport.h|the registry's class list, dealt out to the slices that instantiate it"
  "transport/records/Records.cpp|transport/protocol/messages/Request.h|a CacheRoot holds requests, so the records name the request base"
  "transport/records/CacheRoot.h|transport/protocol/messages/Request.h|a CacheRoot holds requests, so a unit that includes its header alone needs the request base"
  "transport/protocol/SubserviceManager.cpp|transport/depot/|the manager base calls the depot that owns its manager"
  "transport/protocol/ConnectionRelay.cpp|transport/depot/|the relay asks its connection manager to log on, and the depot for the device's identity"
  "transport/depot/|transport/reports/|the depot makes and drives the report managers"
  "transport/depot/|transport/library/|the depot makes and drives the library managers"
)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P CheckLayering.cmake")
endif()

# The layer of a path relative to the root ("platform/vorn/x.h" or an include target
# such as "vorn/x.h" or "transport/model/x.h"): sets KIND (platform, transport, linvora
# or other) and, for platform, RANK, for transport, FLOOR (an index, or -1 for the
# umbrella header).
function(classify path)
  string(REGEX REPLACE "^platform/" "" rel "${path}")
  string(REGEX MATCH "^[^/]+" top "${rel}")
  if(DEFINED PLATFORM_RANK_${top})
    set(KIND platform PARENT_SCOPE)
    set(RANK ${PLATFORM_RANK_${top}} PARENT_SCOPE)
  elseif(top STREQUAL "transport")
    set(KIND transport PARENT_SCOPE)
    string(REGEX MATCH "^transport/([^/]+)/" floor_match "${rel}")
    if(floor_match)
      list(FIND TRANSPORT_FLOORS "${CMAKE_MATCH_1}" floor)
    elseif(rel STREQUAL "transport/Export.h")
      set(floor -1) # the export macro includes nothing, so every floor may use it
    else()
      set(floor 99) # transport/transport.h, the umbrella, lies below every floor
    endif()
    set(FLOOR ${floor} PARENT_SCOPE)
  elseif(top STREQUAL "linvora")
    set(KIND linvora PARENT_SCOPE)
  else()
    set(KIND other PARENT_SCOPE)
  endif()
endfunction()

function(is_allowed file target out)
  foreach(entry IN LISTS ALLOWED)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 from)
    list(GET fields 1 to)
    string(FIND "${file}" "${from}" from_at)
    string(FIND "${target}" "${to}" to_at)
    if(from_at EQUAL 0 AND to_at EQUAL 0)
      # A folder's seam is for its sources; a header is named one by one.
      if((from MATCHES "/$" AND file MATCHES "\\.cpp$") OR from STREQUAL file)
        if(to MATCHES "/$" OR to STREQUAL target)
          set(${out} TRUE PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/platform/*.h" "${ROOT}/platform/*.cpp"
  "${ROOT}/transport/*.h" "${ROOT}/transport/*.cpp"
  "${ROOT}/linvora/*.h" "${ROOT}/linvora/*.cpp")

set(violations "")
foreach(file IN LISTS sources)
  classify("${file}")
  set(file_kind ${KIND})
  set(file_rank ${RANK})
  set(file_floor ${FLOOR})

  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
    classify("${target}")
    set(bad "")
    if(file_kind STREQUAL "platform")
      if(NOT KIND STREQUAL "platform" AND NOT KIND STREQUAL "other")
        set(bad "the platform uses no library of ours")
      elseif(KIND STREQUAL "platform" AND RANK GREATER file_rank)
        set(bad "a platform layer includes only its own and the layers below it")
      endif()
    elseif(file_kind STREQUAL "transport")
      if(KIND STREQUAL "linvora")
        set(bad "transport never uses Linvora")
      elseif(KIND STREQUAL "transport" AND FLOOR GREATER file_floor)
        is_allowed("${file}" "${target}" allowed)
        if(NOT allowed)
          set(bad "includes a floor below its own")
        endif()
      endif()
    elseif(file_kind STREQUAL "linvora")
      if(KIND STREQUAL "transport")
        set(bad "Linvora never uses transport")
      endif()
    endif()
    if(bad)
      list(APPEND violations "  ${file}: #include \"${target}\": ${bad}")
    endif()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n" text "${violations}")
  message(FATAL_ERROR "${count} include(s) against the layering:\n${text}")
endif()
list(LENGTH sources checked)
message(STATUS "layering: ${checked} files checked, no include against the layering")
