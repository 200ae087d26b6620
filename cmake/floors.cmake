# Folders as floors. Each folder under src/ is one static library that may
# use the floors below it and nothing above: velmora_floor() names the
# floors it stands on, and the library compiles against an include root of
# its own, a folder in the build tree with one link per floor it may see
# (itself and everything below it). An #include of a floor above finds no
# file there, so the build fails.
#
# floors.txt in the build tree lists every floor with what it may see and
# whether it may include Asio and Beast; tests/layout checks the sources
# against it, headers included.

set(VELMORA_FLOORS_FILE ${PROJECT_BINARY_DIR}/floors.txt)
file(WRITE ${VELMORA_FLOORS_FILE} "# floor | may include Asio and Beast | floors it sees\n")
# Where the floors and their include roots are, also for a project that
# adds this one as a subdirectory (fuzz/).
set_property(GLOBAL PROPERTY VELMORA_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)
set_property(GLOBAL PROPERTY VELMORA_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)

# velmora_floor(NAME [ASIO] [DEPENDS floor...] [SUBDIRS dir...])
# makes velmora_NAME from src/NAME/*.cpp and src/NAME/<dir>/*.cpp.
function(velmora_floor name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ASIO" "" "DEPENDS;SUBDIRS")
  get_property(src GLOBAL PROPERTY VELMORA_SOURCE_ROOT)
  set(dir ${src}/${name})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(sub IN LISTS arg_SUBDIRS)
    file(GLOB more CONFIGURE_DEPENDS ${dir}/${sub}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  add_library(velmora_${name} STATIC ${sources})

  set(sees ${name})
  foreach(below IN LISTS arg_DEPENDS)
    target_link_libraries(velmora_${name} PUBLIC velmora_${below})
    get_target_property(more velmora_${below} VELMORA_SEES)
    list(APPEND sees ${more})
  endforeach()
  if(NOT arg_DEPENDS)
    target_link_libraries(velmora_${name} PUBLIC velmora_deps)
  endif()
  list(REMOVE_DUPLICATES sees)
  set_target_properties(velmora_${name} PROPERTIES VELMORA_SEES "${sees}")
  velmora_include_root(velmora_${name} ${name} ${name})

  set(asio no)
  if(arg_ASIO)
    set(asio yes)
  endif()
  string(REPLACE ";" " " seen "${sees}")
  file(APPEND ${VELMORA_FLOORS_FILE} "${name} | ${asio} | ${seen}\n")
endfunction()

# velmora_include_root(TARGET ROOT floor...): compiles TARGET against the
# include root ROOT, which holds links to the floors that the named floors
# see.
function(velmora_include_root target root)
  set(folders "")
  foreach(floor IN LISTS ARGN)
    get_target_property(more velmora_${floor} VELMORA_SEES)
    list(APPEND folders ${more})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  get_property(src GLOBAL PROPERTY VELMORA_SOURCE_ROOT)
  get_property(roots GLOBAL PROPERTY VELMORA_INCLUDE_ROOTS)
  set(path ${roots}/${root})
  file(MAKE_DIRECTORY ${path})
  file(GLOB old ${path}/*)
  foreach(link IN LISTS old)
    get_filename_component(name ${link} NAME)
    if(NOT name IN_LIST folders)
      file(REMOVE ${link})
    endif()
  endforeach()
  foreach(folder IN LISTS folders)
    if(NOT EXISTS ${path}/${folder})
      file(CREATE_LINK ${src}/${folder} ${path}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${path})
endfunction()
