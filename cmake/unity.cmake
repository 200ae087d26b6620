# velmora_unity_build_here(): the targets made from here on in this folder
# (and the folders it adds) are unity builds, unless this is a release
# archive build.
macro(velmora_unity_build_here)
  if(NOT VELMORA_DIST)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
    # GCC warns when a function outside the main file uses a type of an
    # anonymous namespace (a coroutine's frame holding a file-local type);
    # in a unity batch every source is such a file.
    add_compile_options(-Wno-subobject-linkage)
  endif()
endmacro()
