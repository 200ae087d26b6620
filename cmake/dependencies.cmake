# Third-party pieces: Boost headers, the platform crypto, threads.
find_package(Threads REQUIRED)
add_library(velmora_deps INTERFACE)
target_link_libraries(velmora_deps INTERFACE Threads::Threads)
target_compile_definitions(velmora_deps INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB)

if(WIN32)
  # The cross compiler must not see the host's /usr/include, so Boost and stb
  # come through a folder that holds only links to them.
  set(VELMORA_SYSINCLUDE ${CMAKE_BINARY_DIR}/sysinclude)
  file(MAKE_DIRECTORY ${VELMORA_SYSINCLUDE})
  foreach(dir boost stb)
    if(NOT EXISTS ${VELMORA_SYSINCLUDE}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${VELMORA_SYSINCLUDE}/${dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(velmora_deps SYSTEM INTERFACE ${VELMORA_SYSINCLUDE})
  target_compile_definitions(velmora_deps INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  target_link_libraries(velmora_deps INTERFACE ws2_32 mswsock bcrypt iphlpapi advapi32)
  target_link_options(velmora_deps INTERFACE -static -static-libgcc -static-libstdc++)
else()
  find_package(OpenSSL 3 REQUIRED)
  target_link_libraries(velmora_deps INTERFACE OpenSSL::Crypto)
endif()
