# The project's own stand-in for windeployqt in a MinGW build: Qt's DLLs and the
# plugins the client loads (platform, style, TLS, icons) laid out as windeployqt
# would, with MinGW's C++ and thread runtime beside them.

# Installs them into DESTINATION (relative to the install prefix).
function(lumiva_deploy_mingw_runtime destination)
    foreach(module Core Gui Widgets Network)
        install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${destination})
    endforeach()
    set(plugins
        platforms QWindowsIntegrationPlugin
        styles QWindowsVistaStylePlugin
        tls QSchannelBackendPlugin
        tls QTlsBackendCertOnlyPlugin
        imageformats QICOPlugin)
    while(plugins)
        list(POP_FRONT plugins folder plugin)
        install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${destination}/${folder})
    endwhile()
    foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${runtime} lies")
        endif()
        get_filename_component(path "${path}" REALPATH)
        install(FILES ${path} DESTINATION ${destination})
    endforeach()
endfunction()
