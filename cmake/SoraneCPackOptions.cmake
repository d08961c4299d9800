# Read by cpack once per generator: the archive unpacks to one folder, Sorane/, the folder name
# that a move into an Applications folder keeps, whatever the version in the archive's name.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/Sorane")
endif()
