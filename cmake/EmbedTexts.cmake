# vq_embed_texts(target file...): compiles each text file into `target` as a
# constant named after the file (framework/glsl/kCommonGLSL.glsl becomes
# `const char kCommonGLSL[]`). The GLSL stays in files of its own, the
# program carries it byte for byte.
#
# The constant's name is all that tells two texts apart once they are
# compiled: of two same-named constants a link takes whichever it meets first
# without a word. So each target's texts are generated into a folder of its
# own, and configuring stops where two texts of one name meet: in one target,
# or in a target that links the other (as an effect links the framework's
# texts), or in one that links both (as a test may link two effects).
include_guard(GLOBAL)

set(VQ_EMBED_TEXT_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedText.cmake")

function(vq_embed_texts target)
    get_property(texts TARGET ${target} PROPERTY VQ_EMBEDDED_TEXTS)
    foreach(source ${ARGN})
        get_filename_component(absolute "${source}" ABSOLUTE)
        list(APPEND texts "${absolute}")
    endforeach()
    list(REMOVE_DUPLICATES texts)
    # Before any rule: two texts of one name would also share an output.
    _vq_text_collisions(${target} "${texts}" "" collisions)
    if(collisions)
        message(FATAL_ERROR "${collisions}")
    endif()
    set_property(TARGET ${target} PROPERTY VQ_EMBEDDED_TEXTS "${texts}")

    foreach(source ${ARGN})
        get_filename_component(name "${source}" NAME_WE)
        get_filename_component(absolute "${source}" ABSOLUTE)
        set(output "${CMAKE_BINARY_DIR}/generated/${target}/${name}.cpp")
        add_custom_command(
            OUTPUT "${output}"
            COMMAND ${CMAKE_COMMAND} -DINPUT=${absolute} -DOUTPUT=${output} -DNAME=${name}
                    -P "${VQ_EMBED_TEXT_SCRIPT}"
            DEPENDS "${absolute}" "${VQ_EMBED_TEXT_SCRIPT}"
            COMMENT "Embedding ${name} for ${target}"
            VERBATIM)
        target_sources(${target} PRIVATE "${output}")
    endforeach()
endfunction()

# The error text for every two of `texts` (absolute paths) that share a name
# in `target`, leaving out pairs that one of the `lower` targets already holds
# both of (that target's own error names them); empty when there are none.
function(_vq_text_collisions target texts lower out)
    set(found "")
    set(names "")
    foreach(text ${texts})
        get_filename_component(name "${text}" NAME_WE)
        list(FIND names "${name}" earlier)
        list(APPEND names "${name}")
        if(earlier EQUAL -1)
            continue()
        endif()
        list(GET texts ${earlier} first)
        set(known FALSE)
        foreach(dependency ${lower})
            get_property(held GLOBAL PROPERTY _VQ_LINKED_TEXTS_${dependency})
            if("${first}" IN_LIST held AND "${text}" IN_LIST held)
                set(known TRUE)
            endif()
        endforeach()
        if(NOT known)
            set(pair "${first}" "${text}")
            list(SORT pair)
            list(JOIN pair "\n    " pair)
            string(APPEND found
                "Target ${target} would carry two embedded texts named ${name}:\n"
                "    ${pair}\n"
                "both become the constant ${name} and one would stand in for the other. "
                "Give one of the files another name.\n")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The targets `target` links, directly or through their interfaces, as far as
# configuring can tell (generator expressions other than LINK_ONLY are left
# out, as are plain library names). The GL version test's folder list
# (tests/CMakeLists.txt) walks the same links.
function(vq_linked_targets target out)
    get_target_property(type ${target} TYPE)
    set(items "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND items ${direct})
        endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
        list(APPEND items ${interface})
    endif()
    set(linked "")
    foreach(item ${items})
        if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
            set(item "${CMAKE_MATCH_1}")
        endif()
        if(item MATCHES "[$<>]" OR item MATCHES "^::@" OR NOT TARGET "${item}")
            continue()
        endif()
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
            set(item "${aliased}")
        endif()
        list(APPEND linked "${item}")
    endforeach()
    list(REMOVE_DUPLICATES linked)
    set(${out} "${linked}" PARENT_SCOPE)
endfunction()

# Every text `target` links, its own first, kept per target; appends the
# collisions that first meet in it to the global list.
function(_vq_gather_linked_texts target)
    get_property(done GLOBAL PROPERTY _VQ_LINKED_TEXTS_${target} SET)
    if(done)
        return()
    endif()
    get_property(texts TARGET ${target} PROPERTY VQ_EMBEDDED_TEXTS)
    # Kept before the links are followed: a cycle of static libraries that
    # comes back here takes the texts gathered so far.
    set_property(GLOBAL PROPERTY _VQ_LINKED_TEXTS_${target} "${texts}")
    vq_linked_targets(${target} linked)
    foreach(dependency ${linked})
        _vq_gather_linked_texts(${dependency})
        get_property(held GLOBAL PROPERTY _VQ_LINKED_TEXTS_${dependency})
        list(APPEND texts ${held})
    endforeach()
    list(REMOVE_DUPLICATES texts)
    set_property(GLOBAL PROPERTY _VQ_LINKED_TEXTS_${target} "${texts}")
    _vq_text_collisions(${target} "${texts}" "${linked}" collisions)
    if(collisions)
        set_property(GLOBAL APPEND_STRING PROPERTY _VQ_TEXT_COLLISIONS "${collisions}")
    endif()
endfunction()

function(_vq_gather_directory_texts directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        _vq_gather_linked_texts(${target})
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
        _vq_gather_directory_texts("${subdirectory}")
    endforeach()
endfunction()

# Once every target and its links are known: the end of the top directory.
function(_vq_check_embedded_text_names)
    _vq_gather_directory_texts("${CMAKE_SOURCE_DIR}")
    get_property(collisions GLOBAL PROPERTY _VQ_TEXT_COLLISIONS)
    if(collisions)
        message(FATAL_ERROR "${collisions}")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _vq_check_embedded_text_names)
