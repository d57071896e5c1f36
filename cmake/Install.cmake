# cmake --install: the ABI header, the host library with a CMake package (QuorvaneHost) and
# pkg-config files, qvhost with its LV2 bridge, and the effect with its presets, so that an outside host or effect builds against
# the installed kit alone.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QV_INSTALL_EFFECTSDIR ${CMAKE_INSTALL_LIBDIR}/quorvane/effects)
set(QV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvaneHost)

install(DIRECTORY include/quorvane TYPE INCLUDE)
install(DIRECTORY src/host/include/qvhost TYPE INCLUDE)

set_target_properties(quorvane_abi PROPERTIES EXPORT_NAME abi)
set_target_properties(qvhost_core PROPERTIES EXPORT_NAME host OUTPUT_NAME qvhost)
install(TARGETS quorvane_abi qvhost_core EXPORT QuorvaneHostTargets)
install(EXPORT QuorvaneHostTargets NAMESPACE Quorvane:: DESTINATION ${QV_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/QuorvaneHostConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuorvaneHostConfig.cmake
    INSTALL_DESTINATION ${QV_INSTALL_CMAKEDIR}
    PATH_VARS QV_INSTALL_EFFECTSDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvaneHostConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvaneHostConfig.cmake
              ${PROJECT_BINARY_DIR}/QuorvaneHostConfigVersion.cmake
        DESTINATION ${QV_INSTALL_CMAKEDIR})

# The .pc files find the prefix from where they lie, so an installed kit can be moved.
file(RELATIVE_PATH QV_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QV_PC_TO_PREFIX "${QV_PC_TO_PREFIX}")
foreach(pc quorvane-abi quorvane-host)
    configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

if(TARGET qvhost)
    install(TARGETS qvhost)
    # Where qvhost lv2 looks for it, relative to the program.
    install(TARGETS qvx_lv2_bridge LIBRARY DESTINATION ${QV_BRIDGE_DIR})
endif()
install(TARGETS Aud_Reverb LIBRARY DESTINATION ${QV_INSTALL_EFFECTSDIR})
# Its presets beside it, where every front end looks for them.
install(FILES ${AUD_REVERB_PRESETS_FILE} DESTINATION ${QV_INSTALL_EFFECTSDIR})
