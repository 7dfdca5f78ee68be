# vq_check_layer(library [stand-in...]): links the whole of a layer's static
# library into a throwaway shared library with nothing but the layers it links
# (its link interface) and no undefined symbol allowed. A call into a higher
# layer then stops the build with that symbol's name, even for code no binary
# uses yet. Stand-ins are lower libraries the layer calls without linking
# them: the plugin layer calls the registration of the one effect a plugin
# binary brings.
# Headers alone never show here; cmake/CheckLayerIncludes.cmake covers those.
#
# The layers, lowest first, each checked in CMakeLists.txt: vq_platform,
# vq_sdk, vq_diagnostics, vq_pipeline (pipeline/ and debris/), vq_framework,
# each effect's vq_effect_<name>, vq_plugin. CheckLayerIncludes.cmake ranks
# their folders in the same order.
#
# GNU ld's options, so Linux only: the layers are the same on every system.
# The include check runs before the library builds, on every system, so a
# targeted build stops on a wrong include too.
function(vq_check_layer library)
    add_dependencies(${library} vq_include_check)
    if(WIN32 OR APPLE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    set(check ${library}_layer_check)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${check}.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Empty: ${check} is made of ${library} alone.\n")
    endif()
    add_library(${check} SHARED "${source}")
    target_link_libraries(${check} PRIVATE
        "-Wl,--whole-archive" ${library} "-Wl,--no-whole-archive" ${ARGN})
    target_link_options(${check} PRIVATE "LINKER:--no-undefined")
    set_target_properties(${check} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/layer-checks")
endfunction()

# The include check (cmake/CheckLayerIncludes.cmake) over the whole tree, run
# again whenever a source or the check changes.
file(GLOB_RECURSE vq_include_checked CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/*.h" "${PROJECT_SOURCE_DIR}/*.cpp")
list(FILTER vq_include_checked EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/build")
set(vq_include_stamp "${CMAKE_BINARY_DIR}/layer-checks/includes.stamp")
add_custom_command(OUTPUT "${vq_include_stamp}"
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/layer-checks"
    COMMAND ${CMAKE_COMMAND} -E touch "${vq_include_stamp}"
    DEPENDS ${vq_include_checked} "${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake"
    COMMENT "Every include points to its own layer or one below"
    VERBATIM)
add_custom_target(vq_include_check DEPENDS "${vq_include_stamp}")
