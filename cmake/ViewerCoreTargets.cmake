# Compiler settings shared by every target of the project.

add_library(viewercore_warnings INTERFACE)
target_compile_options(viewercore_warnings INTERFACE -Wall -Wextra)
if(VIEWERCORE_WERROR)
  target_compile_options(viewercore_warnings INTERFACE -Werror)
endif()
# g++ 12 at -O3 reports overlapping copies, and copies past the largest object, inside
# std::string's own concatenation that cannot happen (known false reports of its restrict
# and overflow analyses, which the tests' `"n" + std::to_string(i)` meet); keep them
# warnings there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(viewercore_warnings INTERFACE -Wno-error=restrict -Wno-error=stringop-overflow)
endif()

# g++ collects its own garbage once its heap passes 128 MiB and again each time it has grown
# by the set share, which costs a heavy unit of ours an eighth of its compile time. Not
# collecting below 512 MiB spares most of those collections for up to about a hundred
# megabytes more per compiler; the code made is the same.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=524288)
endif()

if(VIEWERCORE_SANITIZE)
  string(REPLACE ";" "," _viewercore_sanitizers "${VIEWERCORE_SANITIZE}")
  add_compile_options(-fsanitize=${_viewercore_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_viewercore_sanitizers})
  # The standard library's own checks as well: an index past a container's size but within
  # its capacity, front() of an empty one, an empty optional read. They change no layout,
  # so the libraries the project links need no build of their own.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

# Unity builds: the sources of a library compile in batches, each batch as one unit, so
# that the headers they share are read and their inline functions compiled once a batch
# rather than once a source. A name a source keeps to itself (its anonymous namespace, its
# macros) is then seen by the sources after it in its batch; tests/unity checks that none
# is named there. A source that must stay a unit of its own is given to viewercore_own_unit.
option(VIEWERCORE_UNITY "Compile the libraries' sources in batches" ON)
set(VIEWERCORE_UNITY_BATCH_SIZE 6 CACHE STRING "Sources in one unity batch")

# viewercore_unity(TARGET) compiles the sources of TARGET in batches when unity builds are on.
function(viewercore_unity target)
  if(VIEWERCORE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VIEWERCORE_UNITY_BATCH_SIZE})
    # g++ takes a source included into a batch for a header, and reports a class of the
    # library that holds a type of the source's anonymous namespace, which in a source is
    # as it should be.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# viewercore_unity_group(TARGET GROUP SOURCES...) makes SOURCES, in the order TARGET lists
# them, one unity batch named GROUP, and TARGET then compiles in such named batches only
# (a source of it given to no group is a unit of its own). For a library whose batches of
# one size would either leave too many short units or put two long ones together, or would
# meet a template first in another source than before, which can change what it exports.
function(viewercore_unity_group target group)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  set_source_files_properties(${ARGN} PROPERTIES UNITY_GROUP ${group})
endfunction()

# viewercore_unity_groups_complete(TARGET) stops the configuration when a source of TARGET,
# which compiles in named batches, is in no batch and not a unit of its own by intent: a
# source added to the target's list alone would otherwise compile on its own, unnoticed.
function(viewercore_unity_groups_complete target)
  if(NOT VIEWERCORE_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cxx|cc)$")
      continue()
    endif()
    get_source_file_property(group ${source} UNITY_GROUP)
    get_source_file_property(own ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT group AND NOT own)
      message(FATAL_ERROR "${source} of ${target} is in no unity batch: name it in a "
                          "viewercore_unity_group call, or in viewercore_own_unit")
    endif()
  endforeach()
endfunction()

# viewercore_own_unit(SOURCES...) keeps each of the given sources a unit of its own in a
# unity build: the units that explicitly instantiate templates for the rest, which are the
# longest already, and those whose order at load matters.
function(viewercore_own_unit)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Linking: lld when the compiler can use it. Every test program links the whole of its
# library's objects, so the links are a good part of a build, and lld makes them in a
# fraction of the default linker's time. VIEWERCORE_LINKER=default keeps the default one.
set(VIEWERCORE_LINKER "lld" CACHE STRING "The linker: lld when found, or default")
if(VIEWERCORE_LINKER STREQUAL "lld")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VIEWERCORE_HAVE_LLD)
  if(VIEWERCORE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Unoptimised builds (the debug and sanitizer presets) keep their debug information in a
# .dwo file beside each object: a link then copies only the small skeletons, and the test
# programs, which all hold the same library objects, no longer each carry a copy of the
# library's debug information. gdb and the sanitizers' symbolizer find the .dwo files by
# the path the object names. The optimised builds, which are the ones installed, keep
# theirs in the binaries.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-gsplit-dwarf)
  # Each object then carries its names for gdb's index (g++ writes them with split debug
  # information, clang++ when asked); lld makes the index of them, which takes less room in
  # a program than the names and spares gdb a read of every .dwo file. The cached result of
  # the check for lld outlives a reconfigure to the default linker, which refuses the option.
  if(VIEWERCORE_LINKER STREQUAL "lld" AND VIEWERCORE_HAVE_LLD)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options(-ggnu-pubnames)
    endif()
    add_link_options(-Wl,--gdb-index)
  endif()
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
  viewercore_unity(${name}_internal)
  set_target_properties(${name}_internal PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # A symbol that another library keeps hidden fails the link here, not in a host. The
  # sanitizers' runtimes come with the programs, so those builds leave it out.
  if(NOT VIEWERCORE_SANITIZE AND NOT VIEWERCORE_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Once loaded, a library stays for the life of the process, also when the host unloads it:
  # what it registers with the process (event types, schema registries, GObject types of
  # the password store it loads) and the statics it keeps for the process would outlive
  # its code, and a second load would register them again. g++ marks a library so by
  # itself where it defines unique symbols; clang does not.
  target_link_options(${name} PRIVATE -Wl,-z,nodelete)
  # Installed side by side, each library finds the others it links privately beside itself.
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                           INSTALL_RPATH "$ORIGIN")
endfunction()

# viewercore_library_objects(NAME OBJECTS SOURCES...) compiles SOURCES once, as the object
# library OBJECTS, with the flags of NAME's own sources, and puts the objects into the shared
# library NAME and into every program that links NAME_internal. A program that links
# neither may take them with $<TARGET_OBJECTS:OBJECTS>.
function(viewercore_library_objects name objects)
  add_library(${objects} OBJECT ${ARGN})
  target_include_directories(${objects} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>)
  target_compile_features(${objects} PUBLIC cxx_std_20)
  target_link_libraries(${objects} PRIVATE viewercore_warnings)
  set_target_properties(${objects} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(${name}_internal INTERFACE $<TARGET_OBJECTS:${objects}>)
endfunction()

# viewercore_library_link(NAME PUBLIC|PRIVATE items...) links the shared library NAME and
# its objects alike. The objects link the shared libraries below them, so a test program
# holds one libvorn and with it one event registry.
function(viewercore_library_link name)
  foreach(target ${name}_internal ${name})
    target_link_libraries(${target} ${ARGN})
  endforeach()
endfunction()
