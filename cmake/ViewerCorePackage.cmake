# Installation: headers by their include paths and the ViewerCore package config.

include(CMakePackageConfigHelpers)

install(DIRECTORY platform/vorn DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY transport DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

install(TARGETS vorn transport EXPORT ViewerCoreTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ViewerCoreTargets NAMESPACE ViewerCore::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ViewerCore)

configure_package_config_file(cmake/ViewerCoreConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ViewerCore)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ViewerCoreConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ViewerCore)
