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
# The sources compile once, into the object library NAME_internal, with hidden
# visibility: the shared library NAME is made of those objects and offers only what its
# Export.h macro marks. A test or benchmark that reaches past the public interface links
# NAME_internal, which puts the same objects into the program itself (every one of them,
# so that what registers itself at load time is there too). Give both their dependencies
# with viewercore_library_link.
function(viewercore_library name)
  add_library(${name}_internal OBJECT ${ARGN})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_internal>)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  foreach(target ${name}_internal ${name})
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${target} PUBLIC cxx_std_20)
  endforeach()
  target_link_libraries(${name}_internal PRIVATE viewercore_warnings)
  set_target_properties(${name}_internal PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # A symbol that another library keeps hidden fails the link here, not in a host. The
  # sanitizers' runtimes come with the programs, so those builds leave it out.
  if(NOT VIEWERCORE_SANITIZE AND NOT VIEWERCORE_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Installed side by side, each library finds the others it links privately beside itself.
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                           INSTALL_RPATH "$ORIGIN")
endfunction()

# viewercore_library_link(NAME PUBLIC|PRIVATE items...) links the shared library NAME and
# its objects alike. The objects link the shared libraries below them, so a test program
# holds one libvorn and with it one event registry.
function(viewercore_library_link name)
  foreach(target ${name}_internal ${name})
    target_link_libraries(${target} ${ARGN})
  endforeach()
endfunction()
