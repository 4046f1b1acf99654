# Compiler settings every target of ours shares: warnings, optional -Werror, optional sanitizers.
add_library(quintrel_defaults INTERFACE)
target_compile_options(quintrel_defaults INTERFACE -Wall -Wextra -Wpedantic)
if(QUINTREL_WERROR)
  target_compile_options(quintrel_defaults INTERFACE -Werror)
endif()
if(QUINTREL_SANITIZE)
  target_compile_options(quintrel_defaults INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # GCC's flow analysis sees the sanitizers' instrumentation as paths through libstdc++ (std::regex,
  # std::function) that leave members unset; the plain build keeps the warning, where it means something.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(quintrel_defaults INTERFACE -Wno-maybe-uninitialized)
  endif()
  target_link_options(quintrel_defaults INTERFACE -fsanitize=address,undefined)
endif()
