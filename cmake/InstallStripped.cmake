# vq_install_stripped(<target> <folder>): `cmake --install` copies the
# target's binary into <folder> (relative to the prefix, or absolute) and
# strips it there, so a plain install gives a user the release binary without
# debug information whatever the build type; the build tree keeps its symbols
# for the debugger. Stripping leaves the dynamic symbol table, so a plugin's
# exports stay as they are.
option(VQ_INSTALL_STRIPPED "Strip the binaries cmake --install copies" ON)

function(vq_install_stripped target folder)
    install(TARGETS ${target} LIBRARY DESTINATION ${folder} RUNTIME DESTINATION ${folder})
    if(NOT VQ_INSTALL_STRIPPED OR NOT CMAKE_STRIP)
        return()
    endif()
    if(IS_ABSOLUTE "${folder}")
        set(installed "\$ENV{DESTDIR}${folder}/$<TARGET_FILE_NAME:${target}>")
    else()
        set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${target}>")
    endif()
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)")
endfunction()
