# Part of `cmake --install`: the zsh completions, the sync script and the
# user units of the timer, with the prefix given at install time
# (CMAKE_INSTALL_PREFIX here). The script and the service name the installed
# paths of tolvenar-ical and of the script. TOLVENAR_SOURCE_DIR,
# TOLVENAR_BINARY_DIR, TOLVENAR_BINDIR, TOLVENAR_LIBEXECDIR, TOLVENAR_DATADIR
# (as GNUInstallDirs gives them) and TOLVENAR_WITH_ICAL are set before it runs.

include("${TOLVENAR_SOURCE_DIR}/cmake/zsh_completion_dir.cmake")
# full_path VAR DIR: DIR below the prefix, unless it is absolute.
function(full_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
full_path(zsh_dir "${tolvenar_zsh_dir}")
full_path(bin_dir "${TOLVENAR_BINDIR}")
full_path(libexec_dir "${TOLVENAR_LIBEXECDIR}/tolvenar")
full_path(unit_dir "${TOLVENAR_DATADIR}/systemd/user")

# file(INSTALL) puts DESTDIR before the paths and lists them in
# install_manifest.txt.
file(INSTALL "${TOLVENAR_SOURCE_DIR}/dist/zsh/_tolvenar" DESTINATION "${zsh_dir}")
if(TOLVENAR_WITH_ICAL)
  file(INSTALL "${TOLVENAR_SOURCE_DIR}/dist/zsh/_tolvenar-ical" DESTINATION "${zsh_dir}")

  set(TOLVENAR_ICAL_PROGRAM "${bin_dir}/tolvenar-ical")
  set(TOLVENAR_SYNC_SCRIPT "${libexec_dir}/tolvenar-sync")
  set(configured "${TOLVENAR_BINARY_DIR}/install-dist")
  configure_file("${TOLVENAR_SOURCE_DIR}/dist/tolvenar-sync.in" "${configured}/tolvenar-sync" @ONLY)
  configure_file("${TOLVENAR_SOURCE_DIR}/dist/systemd/tolvenar-sync.service.in"
                 "${configured}/tolvenar-sync.service" @ONLY)
  file(INSTALL "${configured}/tolvenar-sync" DESTINATION "${libexec_dir}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  file(INSTALL "${configured}/tolvenar-sync.service"
               "${TOLVENAR_SOURCE_DIR}/dist/systemd/tolvenar-sync.timer"
       DESTINATION "${unit_dir}")
endif()
