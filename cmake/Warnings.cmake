# Warnings on everywhere; errors where CFX_WARNINGS_AS_ERRORS asks for them (CI). The tag's own
# code, which runs inside the server, also gets the conversion and shadowing checks.
function(cfx_set_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRICT" "" "")
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8
                           $<$<BOOL:${CFX_WARNINGS_AS_ERRORS}>:/WX>)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                           $<$<BOOL:${CFX_WARNINGS_AS_ERRORS}>:-Werror>)
    if(arg_STRICT)
      target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion
                             -Wold-style-cast -Wnon-virtual-dtor)
    endif()
  endif()
endfunction()
