# An effect is one folder: its class, its GLSL and one call of vq_add_effect in
# its CMakeLists.txt (docs/adding-an-effect.md).
#
# vq_add_effect(<name> NAME <display name> ID <4 characters> CLASS <class>
#               [HEADER <header>] SOURCES <files>... GLSL <file.glsl>
#               [TYPE effect|source|mixer] [PLUGIN <binary name> [INSTALL]])
#
# Builds the static library vq_effect_<name> from SOURCES on top of the
# framework, with the GLSL compiled in as `const char k...[]` named after the
# file (cmake/EmbedTexts.cmake), and the registration the plugin entry reads:
# ID and NAME as the host sees them and a factory of CLASS, declared in HEADER
# (default: <CLASS>.h in the calling folder), and the plugin type the host is
# told (default effect; the class sets the input counts to match). With
# PLUGIN, also the plugin binary of that name carrying this effect
# (vq_add_plugin); with INSTALL as well, `cmake --install` and the package
# carry that binary, stripped (cmake/InstallStripped.cmake).
function(vq_add_effect name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "INSTALL" "NAME;ID;CLASS;HEADER;GLSL;TYPE;PLUGIN" "SOURCES")
    foreach(required NAME ID CLASS SOURCES GLSL)
        if(NOT ARG_${required})
            message(FATAL_ERROR "vq_add_effect(${name}): ${required} is missing")
        endif()
    endforeach()
    # The host's fields are 4 and 16 characters wide; a longer text would be cut.
    string(LENGTH "${ARG_ID}" id_length)
    string(LENGTH "${ARG_NAME}" name_length)
    if(NOT id_length EQUAL 4 OR name_length GREATER 16 OR "${ARG_ID}${ARG_NAME}" MATCHES "[\"\\\\]")
        message(FATAL_ERROR "vq_add_effect(${name}): ID must be 4 characters and NAME at most 16, without quotes or backslashes")
    endif()
    if(NOT ARG_HEADER)
        set(ARG_HEADER ${ARG_CLASS}.h)
    endif()
    if(NOT ARG_TYPE)
        set(ARG_TYPE effect)
    endif()
    if(NOT ARG_TYPE MATCHES "^(effect|source|mixer)$")
        message(FATAL_ERROR "vq_add_effect(${name}): TYPE must be effect, source or mixer")
    endif()
    string(SUBSTRING "${ARG_TYPE}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${ARG_TYPE}" 1 -1 rest)
    set(VQ_EFFECT_TYPE "ffgl::kPluginType${first}${rest}")

    set(target vq_effect_${name})
    set(VQ_EFFECT ${name})
    set(VQ_EFFECT_ID "${ARG_ID}")
    set(VQ_EFFECT_NAME "${ARG_NAME}")
    set(VQ_EFFECT_CLASS ${ARG_CLASS})
    get_filename_component(header "${ARG_HEADER}" ABSOLUTE)
    file(RELATIVE_PATH VQ_EFFECT_HEADER "${PROJECT_SOURCE_DIR}" "${header}")
    set(registration "${CMAKE_CURRENT_BINARY_DIR}/${target}_Registration.cpp")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/EffectRegistration.cpp.in" "${registration}" @ONLY)

    add_library(${target} STATIC ${ARG_SOURCES} "${registration}")
    vq_embed_texts(${target} ${ARG_GLSL})
    target_link_libraries(${target} PUBLIC vq_framework)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    vq_check_layer(${target})

    if(ARG_INSTALL AND NOT ARG_PLUGIN)
        message(FATAL_ERROR "vq_add_effect(${name}): INSTALL needs PLUGIN")
    endif()
    if(ARG_PLUGIN)
        vq_add_plugin(${ARG_PLUGIN} EFFECT ${target})
        if(ARG_INSTALL)
            # The install prefix is the folder a host scans for plugins.
            vq_install_stripped(${ARG_PLUGIN} ${VQ_PLUGIN_INSTALL_DIR})
        endif()
    endif()
endfunction()

# vq_add_plugin(<binary name> EFFECT <effect library>): the FFGL plugin binary,
# build/<binary name>.so (.dll, .bundle): the entry point over the plugin
# layer and one effect. Only plugMain and SetLogCallback are exported.
function(vq_add_plugin target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "EFFECT" "")
    add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/plugin/PluginMain.cpp)
    # The plugin layer calls the effect's registration: the effect comes after it.
    target_link_libraries(${target} PRIVATE vq_plugin ${ARG_EFFECT})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    if(WIN32)
        set(VQ_PLUGIN_TARGET ${target})
        configure_file(${PROJECT_SOURCE_DIR}/plugin/Plugin.def.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.def @ONLY)
        target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
        set_target_properties(${target} PROPERTIES SUFFIX ".dll")
    elseif(APPLE)
        set_target_properties(${target} PROPERTIES BUNDLE TRUE BUNDLE_EXTENSION bundle)
    else()
        set_target_properties(${target} PROPERTIES SUFFIX ".so")
        target_link_options(${target} PRIVATE
            "LINKER:--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map"
            "LINKER:--no-undefined")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/exports.map)
    endif()
endfunction()
