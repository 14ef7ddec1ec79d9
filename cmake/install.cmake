# Install (GNU directories): the library, every public header, the CMake
# package with the imported target ecgdsp::ecgdsp, the pkg-config file and
# the licence. "cmake --install build --prefix P" may choose another prefix
# than the configured one: the package and the .pc file are relocatable.
include(CMakePackageConfigHelpers)
set(ECGDSP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ecgdsp)

install(TARGETS ecgdsp EXPORT ecgdspTargets)
# The diagnostic filters' C++ interface is the static library's
# (ecgdsp_core), not the dynamic library's: its headers stay in the tree.
install(DIRECTORY include/ecgdsp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp"
        PATTERN "diagnostic_filters.hpp" EXCLUDE PATTERN "response_check.hpp" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/include/ecgdsp/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ecgdsp)

install(EXPORT ecgdspTargets NAMESPACE ecgdsp:: DESTINATION ${ECGDSP_CMAKE_DIR})
configure_package_config_file(cmake/ecgdspConfig.cmake.in ${PROJECT_BINARY_DIR}/ecgdspConfig.cmake
                              INSTALL_DESTINATION ${ECGDSP_CMAKE_DIR})
# A host built against 1.x links any later 1.y: the SONAME (and the DLL's
# five exports) change only with the major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ecgdspConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ecgdspConfig.cmake ${PROJECT_BINARY_DIR}/ecgdspConfigVersion.cmake
        DESTINATION ${ECGDSP_CMAKE_DIR})

file(RELATIVE_PATH ECGDSP_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" ECGDSP_PC_PREFIX "${ECGDSP_PC_PREFIX}")
# Windows: the host links the shared GCC run time too (cmake/platform.cmake).
set(ECGDSP_PC_LINK_OPTIONS "")
if(WIN32)
  set(ECGDSP_PC_LINK_OPTIONS " -shared-libgcc")
endif()
configure_file(cmake/ecgdsp.pc.in ${PROJECT_BINARY_DIR}/ecgdsp.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ecgdsp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
