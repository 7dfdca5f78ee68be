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
function(vq_check_layer library)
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
