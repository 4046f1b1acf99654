# The Debian packages, one per install component (cmake/QuintrelInstall.cmake), built by
# `cpack -G DEB` in a build configured for /usr (scripts/package.sh).
#
# The driver is one package, quintrel, rather than a run-time and a -dev pair: that split exists so
# that programs linked against one SONAME keep running while the headers move on, and nothing
# links against this library. Hosts load it by path, and the header, the pkg-config file and the
# example are a few kilobytes that describe exactly the library beside them.

set(CPACK_PACKAGE_NAME quintrel)
set(CPACK_PACKAGE_VENDOR "The Quintrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUINTREL_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL driver tools)
if(TARGET velmora)
  list(APPEND CPACK_COMPONENTS_ALL velmora)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE quintrel)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME quintrel)
set(CPACK_DEBIAN_DRIVER_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DRIVER_DESCRIPTION "SLC controller driver for SCADA/HMI hosts over EtherNet/IP
Quintrel is the driver library a supervisory control host loads to read and
write data in SLC-family programmable controllers. It carries PCCC typed
logical reads and writes in CIP Execute PCCC inside EtherNet/IP SendRRData on
TCP port 44818, with bounded waits, reconnection and a bounded shut-down.
.
The package holds the library, which hosts load by path, and the host
author's kit: the C and C++ header, a pkg-config file and an example host.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME quintrel-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "quintrel (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "controller simulator and command-line hosts for Quintrel
slcsim is a simulated SLC 5/05 on EtherNet/IP to commission a SCADA screen or
test a client against before the plant exists. quintrel-poll reads and writes
controller channels through the Quintrel driver as a host does;
quintrel-table writes and shows the driver's device table; quintrel-testhost
runs scripts of the driver's entry point calls.")

set(CPACK_DEBIAN_VELMORA_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_VELMORA_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_VELMORA_DESCRIPTION "device table editor for the Quintrel driver
Velmora is the small dialog program with which a control engineer maintains
the Quintrel driver's device table RA_PLC_table.dat: which device number is
reached at which IPv4 address, and whether it is an SLC or a PLC5.")

include(CPack)
