# `cmake --install` lays out the relocatable application folder: bin/sorane beside share/, where
# the executable finds its data relative to itself (app/shipped_data.h).
# CPack packs that tree as a .deb (under /usr) and as a .tar.gz that unpacks to one folder, Sorane/.

set(SORANE_APP_ID com.pelgo.brightfern.vuderoro)

install(TARGETS sorane RUNTIME DESTINATION bin)
install(FILES "${PROJECT_SOURCE_DIR}/data/applications/${SORANE_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/data/metainfo/${SORANE_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
# The application icon and every status icon of the tray and the screens.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/icons/" DESTINATION share/icons)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/sounds" DESTINATION share/sorane)

# What the application loads at run time besides the shared libraries it links (dpkg-shlibdeps
# finds those): scripts/run-packages.txt, which scripts/setup installs too. The .deb depends on
# every package there and recommends those marked "recommended".
set(SORANE_RUN_PACKAGES_FILE "${PROJECT_SOURCE_DIR}/scripts/run-packages.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SORANE_RUN_PACKAGES_FILE}")
file(STRINGS "${SORANE_RUN_PACKAGES_FILE}" _run_lines)
set(SORANE_RUNTIME_PACKAGES)
set(SORANE_RECOMMENDED_PACKAGES)
foreach(_line IN LISTS _run_lines)
  if(_line MATCHES "^[ \t]*(#|$)")
    continue()
  elseif(_line MATCHES "^[ \t]*([a-z0-9][a-z0-9.+-]*)[ \t]*$")
    list(APPEND SORANE_RUNTIME_PACKAGES "${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^[ \t]*([a-z0-9][a-z0-9.+-]*)[ \t]+recommended[ \t]*$")
    list(APPEND SORANE_RECOMMENDED_PACKAGES "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "scripts/run-packages.txt: cannot read the line \"${_line}\"")
  endif()
endforeach()

set(CPACK_PACKAGE_NAME sorane)
set(CPACK_PACKAGE_VENDOR Pelgo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Voice input for the X11 desktop, with a Japanese interface")
set(CPACK_PACKAGE_DESCRIPTION
  "Press one key, speak, and the speech is transcribed on this machine and typed into the focused field of any application.")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sorane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${SORANE_RUNTIME_PACKAGES}")
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS "${SORANE_RECOMMENDED_PACKAGES}")
find_program(SORANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SORANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Per generator: the archive unpacks to Sorane/.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/SoraneCPackOptions.cmake")
include(CPack)
