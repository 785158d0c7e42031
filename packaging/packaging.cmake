# What `cmake --install` puts where, and the Debian package CPack makes of it.
# Included from the top CMakeLists.txt after the programs' folders, so their targets exist here.

include(GNUInstallDirs)

# The desktop's name for the program: the desktop entry, the icon and the metainfo share it.
set(VQ_APP_ID invalid.vq_velkor9.vqmanager)
set(VQ_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Everything that is installed, built by one target: scripts/package builds just this, not the tests.
add_custom_target(vq_installed ALL)

foreach(program vqmanager vqctl vqsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_dependencies(vq_installed ${program})

    # The page's header carries the version. Debian keeps manual pages gzipped; -n leaves the name
    # and time out, so the bytes are reproducible.
    set(source ${CMAKE_CURRENT_BINARY_DIR}/packaging/man/${program}.1)
    configure_file(${VQ_PACKAGING_DIR}/man/${program}.1 ${source} @ONLY)
    set(page ${source}.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${source} ${page}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND VQ_MAN_PAGES ${page})
  endif()
endforeach()
if(VQ_MAN_PAGES)
  add_custom_target(vq_man_pages DEPENDS ${VQ_MAN_PAGES})
  add_dependencies(vq_installed vq_man_pages)
  install(FILES ${VQ_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET vqctl)
  install(FILES ${VQ_PACKAGING_DIR}/completion/vqctl
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# The desktop program's menu entry, its icon at the theme's sizes, and what software centres show.
if(TARGET vqmanager)
  install(FILES ${VQ_PACKAGING_DIR}/${VQ_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${VQ_PACKAGING_DIR}/${VQ_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${VQ_PACKAGING_DIR}/icons/${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${VQ_APP_ID}.png)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/src/res/art/128.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${VQ_APP_ID}.svg)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vqmanager)
set(CPACK_PACKAGE_VENDOR "VQ-VELKOR9 Device Manager developers")
set(CPACK_PACKAGE_CONTACT "VQ-VELKOR9 Device Manager developers <devel@vq-velkor9.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance tool of the VQ-VELKOR9 video matrix switcher")
# One line of the long description per line here: the control file keeps them under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Finds a VQ-VELKOR9 8x8 HDMI/CAT5e video matrix switcher on a serial port\n"
  "(the unit's USB port or RS232) or over TCP/IP, updates its firmware block\n"
  "by block, and sets up its network, EDIDs, routing and system settings.\n"
  "\n"
  "The package holds the desktop program (vqmanager), the same wizards for a\n"
  "terminal and for scripts (vqctl), and a simulated unit to try them on (vqsim).")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends comes from the libraries the programs link, as dpkg-shlibdeps finds them, and libcurl, which
# the web fetch loads when it first runs and so no tool can see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# The dialogs are laid out for DejaVu Sans Condensed; without it they fall back to a wider face.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-extra)
set(CPACK_STRIP_FILES ON)
include(CPack)
