# The include check against a small tree of planted faults: each must stop it
# with its file named, and the one clean include in the tree must not.
#   cmake -DCHECK=<CheckLayerIncludes.cmake> -DWORK=<scratch folder> -P PlantedIncludes.cmake
cmake_minimum_required(VERSION 3.21)

file(REMOVE_RECURSE "${WORK}")
function(plant path text)
    file(WRITE "${WORK}/${path}" "${text}\n")
endfunction()
# What each planted file does wrong.
plant(pipeline/Helper.h "#include \"debris/Stage.h\"")                    # a helper reaching for debris
plant(debris/Stage.h "#include \"pipeline/FrameDriver.h\"")               # debris reaching for the driver
plant(pipeline/FrameDriver.h "#include \"debris/Stage.h\"")               # the driver above debris: fine
plant(sdk/Params.h "#include <framework/FXBase.h>")                       # an angle-bracket include of a higher file
plant(framework/FXBase.h "")
plant(host/core/CMakeLists.txt "target_include_directories(h BEFORE PUBLIC \${PROJECT_SOURCE_DIR}/host/windows/compat)")
plant(host/windows/compat/dlfcn.h "")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree of planted faults:\n${out}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
foreach(expected
        "pipeline/Helper.h: #include \"debris/Stage.h\""
        "debris/Stage.h: #include \"pipeline/FrameDriver.h\""
        "sdk/Params.h: #include <framework/FXBase.h>"
        "host/core/CMakeLists.txt: \${PROJECT_SOURCE_DIR}/host/windows/compat on an include path")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the check did not name: ${expected}\nIt said: ${out}")
    endif()
endforeach()
string(FIND "${out}" "pipeline/FrameDriver.h: #include" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused the frame driver's include of debris:\n${out}")
endif()
message(STATUS "every planted include was named")
