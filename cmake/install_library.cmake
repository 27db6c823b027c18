# Installs the library for other projects: the header, libquer4.a, a CMake
# package (find_package(quer4 CONFIG) gives quer4::quer4) and quer4.pc.
include(CMakePackageConfigHelpers)

install(TARGETS quer4_core EXPORT quer4Targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/quer4/quer4.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quer4)

set(quer4_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quer4)
install(EXPORT quer4Targets NAMESPACE quer4:: DESTINATION ${quer4_cmake_dir})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/quer4Config.cmake
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/quer4Targets.cmake\")\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quer4ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quer4Config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/quer4ConfigVersion.cmake
        DESTINATION ${quer4_cmake_dir})

# Relative to the .pc file, so that `cmake --install --prefix` anywhere works.
file(RELATIVE_PATH quer4_pc_to_prefix /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quer4.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quer4.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quer4.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
