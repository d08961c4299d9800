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

# What the application needs at run time besides the shared libraries it links, which
# dpkg-shlibdeps finds: the Qt platform plugin and QML modules, the word models,
# and /bin/kill for the relaunch after a move. Each is listed in scripts/packages.txt as well.
set(SORANE_RUNTIME_PACKAGES
  qt6-qpa-plugins
  qml6-module-qtquick
  qml6-module-qtquick-controls
  qml6-module-qtquick-layouts
  qml6-module-qtquick-templates
  qml6-module-qtquick-window
  qml6-module-qtqml-workerscript
  mecab-ipadic-utf8
  procps)
set(SORANE_RECOMMENDED_PACKAGES at-spi2-core fonts-noto-cjk xdg-utils)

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
