# cmake --install: the shared and static libraries, the public headers, the qxstring command,
# a CMake package (find_package(qxstring CONFIG): qxstring::qxstring, qxstring::qxstring_static)
# and a pkg-config file, all under the GNU install directories of the prefix.
include(CMakePackageConfigHelpers)

set(QX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qxstring)

install(TARGETS qxstring qxstring_static EXPORT qxstringTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qxstring DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
if(TARGET qxstring_cli)
  install(TARGETS qxstring_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The manual page, where the build makes one.
if(TARGET qxstring_man)
  install(FILES ${PROJECT_BINARY_DIR}/qxstring.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT qxstringTargets NAMESPACE qxstring:: DESTINATION ${QX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qxstringConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/qxstringConfig.cmake
                              INSTALL_DESTINATION ${QX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qxstringConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qxstringConfig.cmake
              ${PROJECT_BINARY_DIR}/qxstringConfigVersion.cmake
        DESTINATION ${QX_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so that it stays right whatever
# prefix cmake --install is given.
file(RELATIVE_PATH QX_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QX_PC_TO_PREFIX "${QX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qxstring.pc.in ${PROJECT_BINARY_DIR}/qxstring.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qxstring.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
