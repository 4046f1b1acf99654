# Writes the Debian changelog of release VERSION from its entry in CHANGELOG.md
# ("## VERSION - YYYY-MM-DD" and the "- " items under it), so the packages say what the
# project's own changelog says.
# Usage: cmake -DVERSION=1.0.0.1 -DSOURCE=CHANGELOG.md -DOUTPUT=changelog -DMAINTAINER="..." -P debian_changelog.cmake
file(STRINGS ${SOURCE} lines)
set(in_release FALSE)
set(items "")
set(date "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    if(in_release)
      break()
    endif()
    if(line MATCHES "^## ${VERSION} - ([0-9]+-[0-9]+-[0-9]+)$")
      set(in_release TRUE)
      set(date ${CMAKE_MATCH_1})
    endif()
  elseif(in_release)
    if(line MATCHES "^- (.*)$")
      string(APPEND items "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  +(.*)$")
      string(APPEND items "    ${CMAKE_MATCH_1}\n")
    endif()
  endif()
endforeach()
if(NOT in_release OR items STREQUAL "")
  message(FATAL_ERROR "${SOURCE} has no entry '## ${VERSION} - YYYY-MM-DD' with items")
endif()
execute_process(COMMAND date -u -R -d "${date} 12:00" OUTPUT_VARIABLE stamp
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${OUTPUT}
  "quintrel (${VERSION}) unstable; urgency=medium\n\n${items}\n -- ${MAINTAINER}  ${stamp}\n")
