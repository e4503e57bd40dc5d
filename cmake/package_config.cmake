# Read by cpack when it packages: the Debian revision from $LM75_DEB_RELEASE (1 by default).
if(DEFINED ENV{LM75_DEB_RELEASE} AND NOT "$ENV{LM75_DEB_RELEASE}" STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_RELEASE "$ENV{LM75_DEB_RELEASE}")
else()
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
endif()
