# Manual pages, generated at build time by help2man from each program's own --help and
# --version, so that they cannot drift from the programs; man/<program>.h2m adds what --help
# does not say (files, exit status, environment).
#   quintrel_man_page(TARGET COMPONENT)  -> ${PROJECT_BINARY_DIR}/man/<output name>.1.gz, installed
find_program(QUINTREL_HELP2MAN help2man)
if(NOT QUINTREL_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "help2man is needed for the manual pages (scripts/install-deps.sh installs it)")
endif()
add_custom_target(man_pages ALL)

function(quintrel_man_page target component)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(include ${PROJECT_SOURCE_DIR}/man/${name}.h2m)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    # No display is needed: every program answers --help and --version before it opens one.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${QUINTREL_HELP2MAN} --no-info --no-discard-stderr --section=1
            --source=Quintrel --manual="Quintrel manual"
            --include=${include} --output=${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${include}
    COMMENT "Writing the manual page of ${name}"
    VERBATIM)
  add_custom_target(man_${target} DEPENDS ${page}.gz)
  add_dependencies(man_pages man_${target})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
