# One static library per module folder: every .cpp directly in the folder, headers are its api.
# The target name is the folder path without slashes (Base/Rtl -> BaseRtl).
# Every library is also added to VyAll, which programs, tests and benchmarks link.
add_library(VyAll INTERFACE)

function(vy_library)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "" name ${rel})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set_property(GLOBAL APPEND PROPERTY VY_STATIC_LIBS ${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    # A module that has only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
  target_link_libraries(VyAll INTERFACE ${name})
  set(VY_LIB_${name} ${name} PARENT_SCOPE)
endfunction()

# Tests, benchmarks and fuzz replays link VyLink. With VY_SHARED_CORE it is one shared library
# holding every module: hundreds of test programs then share one copy of the system on disk
# instead of each carrying its own (a sanitizer build of the whole tree would not fit a small disk).
# Without it, VyLink is VyAll, static as the program is.
function(vy_link_target)
  add_library(VyLink INTERFACE)
  if(NOT VY_SHARED_CORE)
    target_link_libraries(VyLink INTERFACE VyAll)
    return()
  endif()
  get_property(libs GLOBAL PROPERTY VY_STATIC_LIBS)
  add_library(VyCore SHARED ${CMAKE_SOURCE_DIR}/cmake/VyCore.cpp)
  # Each archive once, by file: linking the targets would repeat the ones that depend on each
  # other, and a repeated whole archive defines everything twice.
  set(archives "")
  foreach(lib IN LISTS libs)
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  target_link_libraries(VyCore PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive)
  add_dependencies(VyCore ${libs})
  # What the module headers bring in for their users.
  find_package(SDL2 REQUIRED)
  find_package(Freetype REQUIRED)
  find_package(JPEG REQUIRED)
  target_link_libraries(VyCore PUBLIC SDL2::SDL2 Freetype::Freetype JPEG::JPEG Threads::Threads)
  target_include_directories(VyCore PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(VyLink INTERFACE VyCore)
  # Each program keeps the global allocation operators of its own (see Base/Os/MemNew.h).
  add_library(VyCoreNew OBJECT ${CMAKE_SOURCE_DIR}/cmake/VyCoreNew.cpp)
  target_include_directories(VyCoreNew PRIVATE ${CMAKE_SOURCE_DIR})
  target_sources(VyLink INTERFACE $<TARGET_OBJECTS:VyCoreNew>)
endfunction()
