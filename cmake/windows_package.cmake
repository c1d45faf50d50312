# How the Windows client is laid out for its users, and the installer that puts it
# there. Everything lies in one folder, the client's: Windows finds DLLs beside the
# executable, and the client runs the sing-box.exe beside it and nothing else.
#
#   cmake --install build --prefix stage      the folder the installer packs
#   cmake --build build --target installer    stage, then build\lumiva-vpn-VERSION-setup.exe
#
# wintun.dll is not shipped: sing-box carries wintun inside its own executable.

set(LUMIVA_SING_BOX_EXE "${CMAKE_BINARY_DIR}/bin/sing-box.exe" CACHE FILEPATH
    "The sing-box.exe that the package ships beside the client")
option(LUMIVA_SIGN "Authenticode-sign every executable and DLL, the installer and its uninstaller (scripts/sign-windows.ps1; see README)" OFF)
set(sign_script ${PROJECT_SOURCE_DIR}/scripts/sign-windows.ps1)

# lumiva-vpn-service, which runs sing-box for the machine's clients, lies beside them:
# the installer registers it as a service from there.
install(TARGETS lumiva-vpn lumiva-vpn-cli lumiva-vpn-service RUNTIME DESTINATION .)
# The DLLs of the imported libraries the client links: QCoro's (Qt's own come again below).
install(FILES $<TARGET_RUNTIME_DLLS:lumiva-vpn> DESTINATION .)
install(FILES ${LUMIVA_SING_BOX_EXE} DESTINATION . RENAME sing-box.exe)

# The Microsoft C++ runtime, app-local: no redistributable needs to be installed first.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
set(CMAKE_INSTALL_UCRT_LIBRARIES OFF)
include(InstallRequiredSystemLibraries)

# Qt's DLLs and plugins (platform, styles, image formats, TLS). The console program's Qt
# modules (Core, Network) are a part of the client's, so one pass serves both. windeployqt
# belongs to Qt's tools; a cross build with MinGW, which has none, lays out the same set
# with the project's own step, with MinGW's runtime DLLs beside it.
get_target_property(qmake_location Qt6::qmake IMPORTED_LOCATION)
get_filename_component(qt_bin_dir "${qmake_location}" DIRECTORY)
find_program(WINDEPLOYQT windeployqt HINTS "${qt_bin_dir}")
if(WINDEPLOYQT)
    install(CODE "
        execute_process(
            COMMAND \"${WINDEPLOYQT}\" --release --no-translations --no-compiler-runtime
                    --no-system-d3d-compiler --no-opengl-sw
                    \"\${CMAKE_INSTALL_PREFIX}/lumiva-vpn.exe\"
            COMMAND_ERROR_IS_FATAL ANY)
    ")
elseif(MINGW)
    include(${PROJECT_SOURCE_DIR}/cmake/mingw_deploy.cmake)
    lumiva_deploy_mingw_runtime(.)
else()
    message(FATAL_ERROR "windeployqt not found beside Qt's qmake (${qt_bin_dir})")
endif()

# Qt's network information backend on Windows (the network list manager), through which the
# client hears that the network changed: installed here whichever step laid out the rest of
# Qt. A Qt built without it (the MinGW toolchain's has the feature off) has none to ship, and
# SystemEvents says so in the log.
if(TARGET Qt6::QNLMNIPlugin)
    install(FILES $<TARGET_FILE:Qt6::QNLMNIPlugin> DESTINATION networkinformation)
endif()

# The licences of what the package holds.
install(FILES ${PROJECT_SOURCE_DIR}/assets/flags/LICENSE ${PROJECT_SOURCE_DIR}/assets/flags/LICENSE-GRAPHICS
        DESTINATION licenses/twemoji)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/licenses/ DESTINATION licenses)

# Every executable and DLL of the staged folder signed, last, once nothing changes them.
if(LUMIVA_SIGN)
    install(CODE "
        file(GLOB_RECURSE binaries \"\${CMAKE_INSTALL_PREFIX}/*.exe\" \"\${CMAKE_INSTALL_PREFIX}/*.dll\")
        execute_process(
            COMMAND powershell -NoProfile -ExecutionPolicy Bypass -File \"${sign_script}\" \${binaries}
            COMMAND_ERROR_IS_FATAL ANY)
    ")
endif()

set(program_files_x86 "ProgramFiles(x86)")
find_program(MAKENSIS makensis PATHS "$ENV{${program_files_x86}}/NSIS" "$ENV{ProgramFiles}/NSIS")
if(MAKENSIS)
    set(stage ${CMAKE_BINARY_DIR}/stage)
    # Options with "-", which makensis takes on Windows and elsewhere alike (on Linux "/WX"
    # would be read as the script's name).
    set(installer_options
        -WX -V2 -DPAYLOAD=${stage} -DVERSION=${PROJECT_VERSION} -DBUILD=${LUMIVA_BUILD_NUMBER}
        -DOUTFILE=${CMAKE_BINARY_DIR}/lumiva-vpn-${PROJECT_VERSION}-setup.exe)
    if(LUMIVA_SIGN)
        list(APPEND installer_options -DSIGN_SCRIPT=${sign_script})
    endif()
    add_custom_target(installer
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
        COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage} --config $<CONFIG>
        COMMAND ${MAKENSIS} ${installer_options} ${PROJECT_SOURCE_DIR}/assets/windows/installer.nsi
        DEPENDS lumiva-vpn lumiva-vpn-cli lumiva-vpn-service
        VERBATIM)
endif()
