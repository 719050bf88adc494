# What `cmake --install` puts under the prefix: the header, the library (on
# Linux with the platform library it runs on), a CMake package giving
# TARQEN::tarqen and tarqen.pc; on Windows also the module definition, the
# DLL's symbols and both import libraries.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARQEN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TARQEN)

install(FILES ${PROJECT_SOURCE_DIR}/include/TARQEN.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(TARQEN_INSTALLED_TARGETS tarqen)
if(TARGET tarqen_platform)
  list(APPEND TARQEN_INSTALLED_TARGETS tarqen_platform)
endif()
install(TARGETS ${TARQEN_INSTALLED_TARGETS} EXPORT TARQENTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TARQENTargets NAMESPACE TARQEN:: DESTINATION ${TARQEN_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/TARQENConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TARQENConfig.cmake INSTALL_DESTINATION ${TARQEN_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TARQENConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TARQENConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/TARQENConfigVersion.cmake
  DESTINATION ${TARQEN_PACKAGE_DIR})

if(WIN32)
  set(TARQEN_LINK_NAME TARQEN)
  install(FILES ${TARQEN_EXPORTS_DIR}/TARQEN.def ${TARQEN_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES $<TARGET_FILE:tarqen>.debug DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(TARQEN_LINK_NAME tarqen)
endif()
# tarqen.pc finds the prefix from its own place, so the prefix can move.
file(RELATIVE_PATH TARQEN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TARQEN_PC_TO_PREFIX ${TARQEN_PC_TO_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/tarqen.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarqen.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarqen.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
