include(CMakePackageConfigHelpers)

install(TARGETS zo_kvo EXPORT zo_kvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The characterization records are filled by the caller, and the caller makes
# the makernote and installs the log sink, so those headers ship too.
install(FILES include/zo_kvo.h include/zo_kvo_platform.h platform/zo_cmc.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT zo_kvoTargets NAMESPACE zo_kvo::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zo_kvo)

configure_package_config_file(cmake/zo_kvoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zo_kvoConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zo_kvo)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zo_kvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zo_kvoConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/zo_kvoConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zo_kvo)

file(RELATIVE_PATH ZO_KVO_PC_UP "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(cmake/zo_kvo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zo_kvo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zo_kvo.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
