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
    "pipeline=3" "debris=3"
    "framework=4"
    "effects=5"
    "plugin=6"
    # The host is a program of its own beside the plugin: its core never
    # reaches for media or tools, and nothing shipped reaches into tests/.
    "host/core=7"
    "host/media=8"
    "host/tools=9" "host/windows=9"
    "tests=10")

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

set(violations "")
foreach(folder ${folders})
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source ${sources})
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^/\"]+/")
        foreach(line ${includes})
            # A folder with layers inside (host/core) is named by two levels.
            string(REGEX REPLACE "^[^\"]*\"([^/\"]+)/.*$" "\\1" target "${line}")
            string(REGEX REPLACE "^[^\"]*\"([^/\"]+/[^/\"]+)/.*$" "\\1" inner "${line}")
            if(DEFINED rank_${inner})
                set(target "${inner}")
            endif()
            if(DEFINED rank_${target} AND rank_${target} GREATER rank_${folder})
                string(APPEND violations "  ${source}: ${line}\n")
            elseif(target IN_LIST forbidden_${folder})
                string(APPEND violations "  ${source}: ${line} (${folder}/ may not include ${target}/)\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes of a higher layer (platform < sdk < diagnostics < pipeline, debris < framework < effects < plugin; host/core < host/media < host/tools, host/windows < tests), or of pipeline/ in an effect:\n${violations}")
endif()
message(STATUS "Every include points to the same layer or one below.")
