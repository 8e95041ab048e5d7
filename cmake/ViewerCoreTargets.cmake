# Compiler settings shared by every target of the project.

add_library(viewercore_warnings INTERFACE)
target_compile_options(viewercore_warnings INTERFACE -Wall -Wextra)
if(VIEWERCORE_WERROR)
  target_compile_options(viewercore_warnings INTERFACE -Werror)
endif()
# g++ 12 at -O3 reports overlapping copies inside std::string's own concatenation that
# cannot happen (a known false report of its restrict analysis); keep it a warning there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(viewercore_warnings INTERFACE -Wno-error=restrict)
endif()

if(VIEWERCORE_SANITIZE)
  string(REPLACE ";" "," _viewercore_sanitizers "${VIEWERCORE_SANITIZE}")
  add_compile_options(-fsanitize=${_viewercore_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_viewercore_sanitizers})
endif()

# A fuzzing build gives every object libFuzzer's coverage counters; only the fuzz programs
# link its driver (tests/fuzz).
if(VIEWERCORE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VIEWERCORE_FUZZ needs clang++ (the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# viewercore_library(NAME SOURCES... ) builds one of the project's shared libraries,
# with its headers reachable by their path from the project root or from platform/.
function(viewercore_library name)
  add_library(${name} SHARED ${ARGN})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PRIVATE viewercore_warnings)
  # Installed side by side, each library finds the others it links privately beside itself.
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                           INSTALL_RPATH "$ORIGIN")
endfunction()
