# Include paths by library. Headers are included by their path from the top of
# the source tree ("common/storage/file_system.h"), but no library is given the
# top of the tree: each is given a tree of its own in the build directory,
# which holds only its folder (a symbolic link under the folder's path), and
# passes it on to what links it. So a file sees the headers of its own folder
# and of the libraries its library links, and an include of a folder above it,
# or of another program's folder, finds no file and does not compile
# (scripts/check-layers.sh checks the same from the compiler's dependencies).
#
# tolvenar_include_tree(TARGET SCOPE PATH...): each PATH, a folder or a header
# named from the top of the source tree, is reached as PATH from the sources
# of TARGET and, with SCOPE PUBLIC or INTERFACE, from those of what links it.
function(tolvenar_include_tree target scope)
  set(tree ${CMAKE_BINARY_DIR}/include-trees/${target})
  foreach(path ${ARGN})
    get_filename_component(parent ${tree}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${tree}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${tree})
endfunction()
