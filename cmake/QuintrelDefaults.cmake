# Compiler settings every target of ours shares: warnings, optional -Werror, optional sanitizers.
add_library(quintrel_defaults INTERFACE)
target_compile_options(quintrel_defaults INTERFACE -Wall -Wextra -Wpedantic)
if(QUINTREL_WERROR)
  target_compile_options(quintrel_defaults INTERFACE -Werror)
endif()
if(QUINTREL_SANITIZE)
  target_compile_options(quintrel_defaults INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quintrel_defaults INTERFACE -fsanitize=address,undefined)
endif()
