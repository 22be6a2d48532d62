# Assembles the page folder from scratch, so that it holds exactly the page's
# files, the compiled stylesheet and the copied libraries. Run as
#   cmake -DPAGE_SOURCE_DIR=... -DPAGE_DIR=... -DLIBRARY_MANIFEST=...
#         [-DSTYLESHEET=...] -DSTAMP=... -P assemble_page.cmake
# LIBRARY_MANIFEST lists "destination|source" lines, the destination relative
# to the page folder.

foreach(required PAGE_SOURCE_DIR PAGE_DIR LIBRARY_MANIFEST STAMP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "assemble_page.cmake needs -D${required}=...")
  endif()
endforeach()

file(STRINGS ${LIBRARY_MANIFEST} libraries)
foreach(line IN LISTS libraries)
  string(FIND "${line}" "|" bar)
  string(SUBSTRING "${line}" 0 ${bar} destination)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${line}" ${after} -1 source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "node_modules is missing or incomplete (no ${source}): run scripts/install-deps.sh")
  endif()
  list(APPEND copies "${destination}|${source}")
endforeach()

file(REMOVE_RECURSE ${PAGE_DIR})
file(COPY ${PAGE_SOURCE_DIR}/ DESTINATION ${PAGE_DIR})
if(STYLESHEET)
  file(MAKE_DIRECTORY ${PAGE_DIR}/assets/css)
  file(COPY_FILE ${STYLESHEET} ${PAGE_DIR}/assets/css/app.css)
endif()
foreach(copy IN LISTS copies)
  string(FIND "${copy}" "|" bar)
  string(SUBSTRING "${copy}" 0 ${bar} destination)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${copy}" ${after} -1 source)
  get_filename_component(folder ${PAGE_DIR}/${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${source} ${PAGE_DIR}/${destination})
endforeach()

# file(COPY) keeps the sources' times; fresh ones tell the build that the
# folder's files are newer than everything they were made from.
file(GLOB_RECURSE assembled LIST_DIRECTORIES false ${PAGE_DIR}/*)
if(assembled)
  file(TOUCH ${assembled})
endif()
file(TOUCH ${STAMP})
