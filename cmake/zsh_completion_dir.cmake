# Where zsh's completions go below a prefix: Debian's zsh reads its packages'
# from share/zsh/vendor-completions below /usr, and every zsh reads
# share/zsh/site-functions below /usr/local. Sets tolvenar_zsh_dir, relative
# to the prefix, from CMAKE_INSTALL_PREFIX and TOLVENAR_DATADIR.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(tolvenar_zsh_dir "${TOLVENAR_DATADIR}/zsh/vendor-completions")
else()
  set(tolvenar_zsh_dir "${TOLVENAR_DATADIR}/zsh/site-functions")
endif()
