# Installation: each library of the package with its headers by their include paths
# (<vorn/events/EventDispatcher.h>, <transport/transport.h>), and the ViewerCore package
# config that gives a host the targets ViewerCore::<library>.

include(CMakePackageConfigHelpers)

set(VIEWERCORE_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ViewerCore)

# viewercore_install(TARGET HEADER_DIR) installs one library and the headers under its
# folder, which lands in include/ under the folder's own name.
function(viewercore_install target header_dir)
  install(TARGETS ${target} EXPORT ViewerCoreTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${header_dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.h")
endfunction()

viewercore_install(vorn platform/vorn)
viewercore_install(transport transport)
viewercore_install(plavex platform/plavex)
viewercore_install(vornui platform/vornui)
viewercore_install(kro platform/kro)
viewercore_install(Linvora linvora)

install(EXPORT ViewerCoreTargets NAMESPACE ViewerCore:: DESTINATION ${VIEWERCORE_CONFIG_DIR})

configure_package_config_file(cmake/ViewerCoreConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfig.cmake
  INSTALL_DESTINATION ${VIEWERCORE_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfigVersion.cmake
        DESTINATION ${VIEWERCORE_CONFIG_DIR})
