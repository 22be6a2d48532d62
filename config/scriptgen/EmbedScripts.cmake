# embed_page_scripts(<target> <name>.inc <namespace> <constant>=<file>...)
# Generates <name>.inc in the target's build folder from page scripts (files
# relative to the calling folder) and lets the target's sources include it
# as "<name>.inc", the constants in <namespace>. See embed_scripts.cmake for what is filled in and checked.
find_program(NODE_EXECUTABLE node REQUIRED)
set(EMBED_SCRIPTS_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake)
set(EMBED_SCRIPTS_NAMES ${CMAKE_CURRENT_LIST_DIR}/../settings/bridge_scripts.h)

function(embed_page_scripts target output namespace)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/scripts-generated)
  set(scripts)
  set(files)
  foreach(entry IN LISTS ARGN)
    string(REGEX REPLACE "^[^=]*=" "" script "${entry}")
    list(APPEND files ${CMAKE_CURRENT_SOURCE_DIR}/${script})
    list(APPEND scripts "${entry}")
  endforeach()
  # Files that the scripts include are named in them; any .js beside them may be one.
  set(folders)
  foreach(file IN LISTS files)
    get_filename_component(folder ${file} DIRECTORY)
    list(APPEND folders ${folder}/*.js)
  endforeach()
  file(GLOB all_scripts CONFIGURE_DEPENDS ${folders})
  list(JOIN scripts "|" script_list)
  add_custom_command(
    OUTPUT ${work}/${output}
    COMMAND ${CMAKE_COMMAND} -DSCRIPTS=${script_list} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -DNAMES_HEADER=${EMBED_SCRIPTS_NAMES} -DNODE=${NODE_EXECUTABLE} -DWORK_DIR=${work}/checked
            -DOUTPUT=${work}/${output} -DNAMESPACE=${namespace} -P ${EMBED_SCRIPTS_GENERATOR}
    DEPENDS ${files} ${all_scripts} ${EMBED_SCRIPTS_NAMES} ${EMBED_SCRIPTS_GENERATOR}
    COMMENT "Embedding and checking the page scripts of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${work}/${output})
  target_include_directories(${target} PRIVATE ${work})
endfunction()
