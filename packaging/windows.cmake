# The Windows installer: what is installed where, and the NSIS installer CPack makes of it
# (build-win/VQ-VELKOR9-Device-Manager-<version>-win64.exe, made by scripts/windows).
# Included from the top CMakeLists.txt after the programs' folders, so their targets exist here.

# The programs side by side in one folder, as they run from build-win/bin/: no bin\ below it.
add_custom_target(vq_installed ALL)
foreach(program vqmanager vqctl vqsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
    add_dependencies(vq_installed ${program})
  endif()
endforeach()

set(VQ_DISPLAY_NAME "VQ-VELKOR9 Device Manager")
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME "${VQ_DISPLAY_NAME}")
set(CPACK_PACKAGE_VENDOR "VQ-VELKOR9 Device Manager developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance tool of the VQ-VELKOR9 video matrix switcher")
# The installer's name without .exe; the tests find it by this (include(CPack) leaves CPACK_PACKAGE_FILE_NAME
# set to the source package's name).
set(VQ_INSTALLER_NAME "VQ-VELKOR9-Device-Manager-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_FILE_NAME "${VQ_INSTALLER_NAME}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${VQ_DISPLAY_NAME}")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${VQ_DISPLAY_NAME}")
set(CPACK_NSIS_PACKAGE_NAME "${VQ_DISPLAY_NAME}")
set(CPACK_NSIS_DISPLAY_NAME "${VQ_DISPLAY_NAME}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_STRIP_FILES ON)
# The NSIS lines below reach the script as written, quotes and backslashes included.
set(CPACK_VERBATIM_VARIABLES ON)
# makensis builds a 32-bit installer unless told otherwise; a 64-bit one installs into the 64-bit
# Program Files and registry, and starts where only 64-bit programs can. CPack splits its command line
# at spaces, quotes or not; an escaped space keeps the script command in one argument.
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS [[-XTarget\ amd64-unicode]])

# The Start menu entry starts the desktop program in the user's documents folder: the program keeps its
# settings file in the folder it starts in, and under Program Files it could not write one. Installed for
# all users, the entry is everyone's, so its folder is named by the variable each user's session expands
# (SetOutPath would make a folder of that name; the shortcut takes its working folder from $OUTDIR).
if(TARGET vqmanager)
  set(CPACK_NSIS_INSTALLED_ICON_NAME vqmanager.exe)
  string(CONCAT CPACK_NSIS_CREATE_ICONS_EXTRA
    "  StrCmp $SV_ALLUSERS \"AllUsers\" 0 vq_documents_of_installer\n"
    "    StrCpy $OUTDIR \"%USERPROFILE%\\Documents\"\n"
    "    Goto vq_documents_chosen\n"
    "  vq_documents_of_installer:\n"
    "    SetOutPath \"$DOCUMENTS\"\n"
    "  vq_documents_chosen:\n"
    "  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\${VQ_DISPLAY_NAME}.lnk\" \"$INSTDIR\\vqmanager.exe\"\n"
    "  SetOutPath \"$INSTDIR\"\n")
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "  Delete \"$SMPROGRAMS\\$MUI_TEMP\\${VQ_DISPLAY_NAME}.lnk\"\n")
endif()
include(CPack)
