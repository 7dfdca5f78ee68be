# Fails when a file includes a header of a higher layer. Run as a test:
#   cmake -DSOURCE_DIR=<checkout> -P CheckLayerIncludes.cmake
# The link check (LayerCheck.cmake) sees calls; this sees headers, whose
# inline code and types never reach the linker.
#
cmake_minimum_required(VERSION 3.21)

# Each folder and its layer, lowest first; a file may include its own layer
# and those below.
set(layers
    "platform=0"
    "sdk=1"
    "diagnostics=2"
    # pipeline/ holds two layers: the helpers (pool, pass scopes, frame values
    # and maths, stage targets and programs, the stages, shaders/) below the
    # debris stage, and the frame driver, which drives both, above it.
    "pipeline=3"
    "debris=4"
    "pipeline/FrameDriver=5"
    "framework=6"
    "effects=7"
    "plugin=8"
    # The host is a program of its own beside the plugin: its core never
    # reaches for media or tools, and nothing shipped reaches into tests/.
    "host/core=9"
    "host/media=10"
    "host/tools=11" "host/windows=11"
    "tests=12")

# Folders a layer may not include although they sit lower: an effect works
# through FXBase and never reaches into the frame's passes.
set(forbidden
    "effects=pipeline")

foreach(entry ${forbidden})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 target)
    list(APPEND forbidden_${folder} ${target})
endforeach()

foreach(entry ${layers})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 rank)
    set(rank_${folder} ${rank})
    list(APPEND folders ${folder})
endforeach()

# The layer of a file given by its path from the checkout: its own entry
# when it has one (pipeline/FrameDriver for pipeline/FrameDriver.cpp), else
# that of the deepest folder listed (host/core before host), else none.
function(layer_of path out)
    string(REGEX REPLACE "\\.[^./]*$" "" stem "${path}")
    set(rank "")
    if(DEFINED rank_${stem})
        set(rank ${rank_${stem}})
    else()
        string(REGEX MATCH "^[^/]+" top "${path}")
        string(REGEX MATCH "^[^/]+/[^/]+" inner "${path}")
        if(DEFINED rank_${inner})
            set(rank ${rank_${inner}})
        elseif(DEFINED rank_${top})
            set(rank ${rank_${top}})
        endif()
    endif()
    set(${out} "${rank}" PARENT_SCOPE)
endfunction()

# What a source includes of the tree: quoted includes with a folder, and
# angle-bracket ones that name a file of the checkout (<sdk/X.h>).
set(violations "")
foreach(folder ${folders})
    if(folder MATCHES "/[A-Z]")  # a file's own entry: its folder's walk checks it
        continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source ${sources})
        layer_of("${source}" source_rank)
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line ${includes})
            string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
            if(NOT included MATCHES "/" AND NOT line MATCHES "<")
                continue()  # beside the source, in its own folder
            endif()
            if(NOT EXISTS "${SOURCE_DIR}/${included}")
                continue()  # a system or library header
            endif()
            layer_of("${included}" target_rank)
            string(REGEX MATCH "^[^/]+" target "${included}")
            if(NOT target_rank STREQUAL "" AND target_rank GREATER source_rank)
                string(APPEND violations "  ${source}: ${line}\n")
            elseif(target IN_LIST forbidden_${folder})
                string(APPEND violations "  ${source}: ${line} (${folder}/ may not include ${target}/)\n")
            endif()
        endforeach()
    endforeach()
endforeach()

# No folder's CMake puts a higher folder on a target's include path: a header
# found through it (a shim named <dlfcn.h>, say) would reach up unseen.
file(GLOB_RECURSE cmake_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*/CMakeLists.txt")
foreach(cmake_file ${cmake_files})
    if(cmake_file MATCHES "^build")
        continue()
    endif()
    get_filename_component(cmake_folder "${cmake_file}" DIRECTORY)
    layer_of("${cmake_folder}/CMakeLists.txt" cmake_rank)
    if(cmake_rank STREQUAL "")
        continue()
    endif()
    file(READ "${SOURCE_DIR}/${cmake_file}" cmake_text)
    string(REGEX MATCHALL "include_directories\\([^)]*\\)" calls "${cmake_text}")
    foreach(call ${calls})
        string(REGEX MATCHALL "\\$\\{(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR|CMAKE_CURRENT_SOURCE_DIR)\\}/[^ \t\n)]+" paths "${call}")
        foreach(path ${paths})
            if(path MATCHES "^\\$\\{CMAKE_CURRENT_SOURCE_DIR\\}/(.*)$")
                set(folder_path "${cmake_folder}/${CMAKE_MATCH_1}")
            else()
                string(REGEX REPLACE "^\\$\\{[A-Z_]+\\}/" "" folder_path "${path}")
            endif()
            layer_of("${folder_path}/x.h" path_rank)
            if(NOT path_rank STREQUAL "" AND path_rank GREATER cmake_rank)
                string(APPEND violations "  ${cmake_file}: ${path} on an include path\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes of a higher layer (platform < sdk < diagnostics < the pipeline's helpers < debris < the frame driver < framework < effects < plugin; host/core < host/media < host/tools, host/windows < tests), or of pipeline/ in an effect:\n${violations}")
endif()
message(STATUS "Every include points to the same layer or one below.")
