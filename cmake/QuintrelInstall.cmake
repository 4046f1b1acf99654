# What `cmake --install` puts where, and the Debian packages made of it. README.md's "Install"
# section lists the same files; tests/release/check_installed_files.sh holds the two together.
#
# Three components, one package each:
#   driver   quintrel        the library, the host author's kit, the documentation
#   tools    quintrel-tools  slcsim, quintrel-poll, quintrel-table, quintrel-testhost
#   velmora  velmora         the device table editor
include(GNUInstallDirs)
include(QuintrelManPages)

set(QUINTREL_MAINTAINER "Quintrel maintainers <maintainers@quintrel.example>" CACHE STRING
  "The maintainer named by the Debian packages and their changelog")

# QUINTREL_DEBIAN_LAYOUT makes the documentation what Debian asks of a package: a copyright file
# instead of the licence's text, and a changelog in Debian's own form. scripts/package.sh sets it.
option(QUINTREL_DEBIAN_LAYOUT "Install the documentation as a Debian package wants it" OFF)

# A host loads the library by path, like a plug-in, so it lives in a directory of its own and
# carries no SONAME: there is nothing for the dynamic linker to resolve against it.
set(QUINTREL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/quintrel)
set(QUINTREL_PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/driver/include/quintrel/quintrel.h)
set_target_properties(quintrel PROPERTIES NO_SONAME ON)
install(TARGETS quintrel LIBRARY DESTINATION ${QUINTREL_MODULE_DIR} COMPONENT driver)
install(FILES ${QUINTREL_PUBLIC_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quintrel
  COMPONENT driver)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quintrel.pc.in ${PROJECT_BINARY_DIR}/quintrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quintrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT driver)

# Documentation, per package.
function(quintrel_install_docs component package)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  if(QUINTREL_DEBIAN_LAYOUT)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${docdir}
      COMPONENT ${component})
    install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${docdir}
      COMPONENT ${component})
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
      DESTINATION ${docdir} COMPONENT ${component})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${docdir} COMPONENT ${component})
endfunction()
quintrel_install_docs(driver quintrel)
install(FILES ${PROJECT_SOURCE_DIR}/examples/host.c
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quintrel/examples COMPONENT driver)

set(QUINTREL_TOOLS slcsim quintrel-poll quintrel-testhost)
if(TARGET quintrel-table)
  list(APPEND QUINTREL_TOOLS quintrel-table)
endif()
install(TARGETS ${QUINTREL_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
foreach(tool IN LISTS QUINTREL_TOOLS)
  quintrel_man_page(${tool} tools)
endforeach()
quintrel_install_docs(tools quintrel-tools)

if(TARGET velmora)
  install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT velmora)
  quintrel_man_page(velmora velmora)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/velmora.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT velmora)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(size 16 32 48)
    set(icon ${PROJECT_BINARY_DIR}/packaging/icons/${size}/velmora.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/icons/${size}
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/editor/win32/make_icon.py ${icon} ${size}
      DEPENDS ${PROJECT_SOURCE_DIR}/editor/win32/make_icon.py
      COMMENT "Drawing Velmora's ${size} pixel icon")
    list(APPEND QUINTREL_ICONS ${icon})
    install(FILES ${icon}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
      COMPONENT velmora)
  endforeach()
  add_custom_target(velmora_icons ALL DEPENDS ${QUINTREL_ICONS})
  # Velmora looks for its help here last (editor/qt/help_viewer.cc).
  install(FILES ${VELMORA_HELP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora COMPONENT velmora)
  quintrel_install_docs(velmora velmora)
endif()

if(QUINTREL_DEBIAN_LAYOUT)
  # Debian's changelog form, from the release's own entry in CHANGELOG.md.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DOUTPUT=${PROJECT_BINARY_DIR}/packaging/changelog
            -DMAINTAINER=${QUINTREL_MAINTAINER}
            -P ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.cmake
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.cmake
    COMMENT "Writing the Debian changelog"
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
endif()

include(QuintrelPackaging)
