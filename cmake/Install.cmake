# Installing the door as a Linux program: the programs in bin/, the sample
# start directory and the example ZUP.BAT in share/kestamor/, the man pages
# of man/ (every page there, by its section) in share/man/, the copyright
# file in share/doc/kestamor/. `cpack -G DEB` turns the same into a Debian
# package (its man pages gzipped) that depends on the runtime libraries the
# programs link and recommends unar (the viewer's and the catalogue's
# decoder of old archives) and lrzsz (the Zmodem of the example ZUP.BAT):
# the door runs without either, with less.
include(GNUInstallDirs)
# Installing (and cpack, which installs) takes what is built and builds
# nothing more: the programs are three targets, and the whole test suite
# is several times their build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS kestamor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Programs that other parts of the tree add register themselves here.
foreach(program IN ITEMS kestamor-catalog kestamor-spy)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The sample start directory keeps its dosdevices links as links; what a
# trial run in the source tree left there (ptys, logs, work directories)
# stays behind.
install(DIRECTORY examples/start DESTINATION ${CMAKE_INSTALL_DATADIR}/kestamor USE_SOURCE_PERMISSIONS
        PATTERN ".gitignore" EXCLUDE
        PATTERN "*.pty" EXCLUDE
        REGEX "/HOME/[^/]*\\.(LOG|Log)$" EXCLUDE
        REGEX "/HOME/(WORK[^/]*|LOCALWRK)$" EXCLUDE)
install(FILES examples/ZUP.BAT DESTINATION ${CMAKE_INSTALL_DATADIR}/kestamor)

file(GLOB KESTAMOR_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[1-8])
foreach(page ${KESTAMOR_MAN_PAGES})
  string(REGEX MATCH "[1-8]$" section ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kestamor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestamor sysops <kestamor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CD-ROM library door for bulletin boards")
set(CPACK_PACKAGE_DESCRIPTION
    "A bulletin-board door that opens a library of CD-ROM discs to a caller:\npaged CD menu, file lists, tagging, XModem/YModem/Zmodem downloads, an\narchive viewer (ZIP, LZH, ARJ, ARC), search and requests, for boards\nthat start doors with DOOR.SYS or DOOR32.SYS on a serial line, a pty or\na socket.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unar, lrzsz")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebFinish.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)

# The install itself is tested: into a DESTDIR under the build tree.
add_test(NAME InstallIntoADestdir COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_install.sh ${CMAKE_BINARY_DIR})
# And the Debian package of it (skipped where cpack or dpkg-deb is missing).
add_test(NAME DebianPackage COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/package.sh ${CMAKE_BINARY_DIR})
set_tests_properties(DebianPackage PROPERTIES SKIP_RETURN_CODE 77)
