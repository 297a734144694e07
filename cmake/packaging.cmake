# The Debian package, made by `cpack -G DEB` from the install rules
# (tools/package.sh). Included from the Linux install section before its
# rules, so the directory permissions below apply to all of them.

# Whatever the builder's umask, directories in the package are 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(VANTREL_METAINFO_ID app.vantrel.vantrel)
install(FILES resources/${VANTREL_METAINFO_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The package's own copyright and changelog. The changelog goes in
# compressed without name or time stamp, so the same sources give the same
# package; it is compressed when CMake configures and again whenever it changes.
set(changelog_in ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/changelog)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc ${changelog_in} OUTPUT_FILE ${changelog_gz} RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip of ${changelog_in} failed: ${gzip_result}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_in})
install(FILES resources/debian/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR kelm)
set(CPACK_PACKAGE_CONTACT "kelm <packages@vantrel.app>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://vantrel.app)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sand-glass focus timer that stays on the desktop")
# CPack indents this and turns the empty line into the control file's " .".
set(CPACK_PACKAGE_DESCRIPTION
"Vantrel (in Chinese 专注计时桌面挂件, the focus-timer desktop widget) is a
small, frameless, translucent widget of 180 x 256 pixels that stays on top
of other windows: a sand glass over a minutes-and-seconds countdown. Click
the glass to start or pause, click the clock to type a duration in whole
minutes, right-click for the menu.

When the countdown ends it can play a chime, show a desktop notification,
flash its border and start the next countdown; each is a switch in its
settings panel, beside a choice of two colour themes. Its interface is
in Chinese.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The interface is Chinese text; without a CJK font it shows as boxes. The
# first choice is the font the project's own machines use.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# vantrel_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
