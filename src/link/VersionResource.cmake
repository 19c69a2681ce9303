# The DLL's version resource: its version, and what kind of build it is. A mingw-w64 cross build
# is a test build (its C++ exceptions are not the ones an MSVC-built server raises), and so is any
# build against our own interface header; only an MSVC build against the server's header is for
# a server.
enable_language(RC)

function(cfx_add_version_resource target)
  if(MINGW)
    set(CFX_BUILD_KIND "Test build (mingw-w64 cross build): for cfxhost and tests, not for a server")
    set(CFX_FILE_FLAGS "VS_FF_SPECIALBUILD")
  elseif(NOT CFX_HOST_HEADER)
    set(CFX_BUILD_KIND "Trial build (our own interface header): for cfxhost and trials, not for a server")
    set(CFX_FILE_FLAGS "VS_FF_SPECIALBUILD")
  else()
    set(CFX_BUILD_KIND "Built against the server's interface header")
    set(CFX_FILE_FLAGS "0")
  endif()
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
