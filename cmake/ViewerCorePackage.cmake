# Installation: each library of the package with its public headers by their include
# paths (<vorn/events/EventDispatcher.h>, <transport/transport.h>), and the ViewerCore
# package config that gives a host the targets ViewerCore::<library>.

include(CMakePackageConfigHelpers)

set(VIEWERCORE_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ViewerCore)

# viewercore_install(TARGET) installs one library.
function(viewercore_install target)
  install(TARGETS ${target} EXPORT ViewerCoreTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

foreach(library vorn transport plavex vornui kro Linvora)
  viewercore_install(${library})
endforeach()

# The public headers are the two a host includes, the replaceable services a host or its
# tests may put in place (the output sink, the file operations, the password store), and
# every header they reach: an include by its path from the root or from platform/. The
# registry's slices, the collection's parts and the other headers that only sources
# include stay out.
set(_public_roots transport/transport.h linvora/linvora.h vorn/system/OutputSink.h vorn/system/FileOperations.h
  vorn/system/PasswordStore.h)
set(_public_headers "")
set(_pending ${_public_roots})
while(_pending)
  list(POP_FRONT _pending _header)
  if(_header IN_LIST _public_headers)
    continue()
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/${_header})
    set(_file ${PROJECT_SOURCE_DIR}/${_header})
  elseif(EXISTS ${PROJECT_SOURCE_DIR}/platform/${_header})
    set(_file ${PROJECT_SOURCE_DIR}/platform/${_header})
  else()
    continue()  # a header of the system
  endif()
  list(APPEND _public_headers ${_header})
  file(STRINGS ${_file} _includes REGEX "^#include \"[^\"]+\"")
  foreach(_line IN LISTS _includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _included "${_line}")
    list(APPEND _pending ${_included})
  endforeach()
endwhile()
foreach(_header IN LISTS _public_headers)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${_header})
    set(_file ${PROJECT_SOURCE_DIR}/${_header})
  else()
    set(_file ${PROJECT_SOURCE_DIR}/platform/${_header})
  endif()
  get_filename_component(_dir ${_header} DIRECTORY)
  install(FILES ${_file} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_dir})
endforeach()

install(EXPORT ViewerCoreTargets NAMESPACE ViewerCore:: DESTINATION ${VIEWERCORE_CONFIG_DIR})

configure_package_config_file(cmake/ViewerCoreConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfig.cmake
  INSTALL_DESTINATION ${VIEWERCORE_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfigVersion.cmake
        DESTINATION ${VIEWERCORE_CONFIG_DIR})
