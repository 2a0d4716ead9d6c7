# The root object as a library of its own, so tests can link it without loading the plug-in.
# Its source is split by subject: Zavrin2dx.cpp and one Zavrin2dx<Subject>.cpp per part.
file(GLOB zv_root_sources CONFIGURE_DEPENDS ${S}/Zavrin2dx*.cpp)
# The host reads the plug-in's metadata from the plug-in's own file, so with shared parts the
# root's objects go into the plug-in (and into each test that links the root).
if(ZV_SHARED_PARTS)
  set(zv_root_kind OBJECT)
else()
  set(zv_root_kind STATIC)
endif()
add_library(zv_root ${zv_root_kind} ${zv_root_sources} ${S}/Zavrin2dx.h ${S}/Zavrin2dx.json)
target_link_libraries(zv_root PUBLIC zv_deps zv_interfaces zv_link zv_control zv_trx zv_hub zv_audiosources
  zv_receiver zv_transmitter zv_blocks zv_options zv_cwkeyer zv_vector tq_library)
target_include_directories(zv_root PUBLIC ${CMAKE_CURRENT_BINARY_DIR})

# The plug-in the host loads. Every subsystem library goes in whole: the plug-in carries
# classes that nothing in it calls, and their static initialisers must run at load.
set(zv_plugin_parts zv_root zv_interfaces zv_options zv_link zv_blocks zv_receiver zv_transmitter zv_audiosources
  zv_hub zv_serialport zv_cwkeyer zv_trx zv_control zv_vector tq_library zv_fmsoft zv_hid)
# Shared parts (ZV_SHARED_PARTS) are loaded whole with the plug-in anyway; an object
# library's objects all go in.
set(zv_plugin_archives)
set(zv_plugin_linked)
foreach(part ${zv_plugin_parts})
  if(TARGET ${part})
    get_target_property(kind ${part} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND zv_plugin_archives ${part})
    elseif(kind MATCHES "^(SHARED|OBJECT)_LIBRARY$")
      list(APPEND zv_plugin_linked ${part})
    endif()
  endif()
endforeach()

add_library(Zavrin2dx MODULE $<TARGET_OBJECTS:zv_keycontrol>)
# Linked the ordinary way for their usage requirements and build order; the archive list in
# front of the objects makes the linker take every member.
target_link_libraries(Zavrin2dx PRIVATE zv_deps ${zv_plugin_archives} ${zv_plugin_linked})
set(zv_whole)
foreach(part ${zv_plugin_archives})
  list(APPEND zv_whole $<TARGET_FILE:${part}>)
endforeach()
target_link_options(Zavrin2dx PRIVATE LINKER:--whole-archive ${zv_whole} LINKER:--no-whole-archive)
# A symbol that no part defines would only show when the host loads the plug-in; stop the link.
target_link_options(Zavrin2dx PRIVATE LINKER:-z,defs)
set_target_properties(Zavrin2dx PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)

# The carried firmware images and pictures register themselves at load. Their folder is
# added after this one, so the objects are named here and resolved when the build is written.
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/CMakeLists.txt)
  target_sources(Zavrin2dx PRIVATE $<TARGET_OBJECTS:zv_resources>)
  add_dependencies(Zavrin2dx zv_resources)
endif()
