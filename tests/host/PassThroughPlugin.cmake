# The smallest real effect: copies its input to the output. The media tests
# hold ffgl-render's files to their input through it, and the benchmarks
# time the tool around an effect that costs next to nothing but still makes
# a picture; whichever folder comes first defines it.
include_guard(GLOBAL)
add_library(ffglhost_pass_through_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/PassThroughPlugin.cpp)
target_include_directories(ffglhost_pass_through_plugin PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(ffglhost_pass_through_plugin PRIVATE OpenGL::OpenGL)
set_target_properties(ffglhost_pass_through_plugin PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
