# vq_embed_texts(target file...): compiles each text file into `target` as a
# constant named after the file (framework/glsl/kCommonGLSL.glsl becomes
# `const char kCommonGLSL[]`). The GLSL stays in files of its own, the
# program carries it byte for byte.
function(vq_embed_texts target)
    foreach(source ${ARGN})
        get_filename_component(name "${source}" NAME_WE)
        get_filename_component(absolute "${source}" ABSOLUTE)
        set(output "${CMAKE_BINARY_DIR}/generated/${name}.cpp")
        add_custom_command(
            OUTPUT "${output}"
            COMMAND ${CMAKE_COMMAND} -DINPUT=${absolute} -DOUTPUT=${output} -DNAME=${name}
                    -P "${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake"
            DEPENDS "${absolute}" "${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake"
            COMMENT "Embedding ${name}"
            VERBATIM)
        target_sources(${target} PRIVATE "${output}")
    endforeach()
endfunction()
