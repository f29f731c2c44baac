# Run by `cmake --install` for each GNOME Shell extension: its metadata.json, with the programs it
# answers named where this installation puts them (the source names /usr/bin, the package's).
# Set by the caller: extension, source_dir, work_dir, bindir (relative to the prefix, or absolute),
# datadir (relative).
if(IS_ABSOLUTE "${bindir}")
  set(installed_bindir "${bindir}")
else()
  set(installed_bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
file(READ "${source_dir}/${extension}/metadata.json" metadata)
string(REPLACE "\"/usr/bin/" "\"${installed_bindir}/" metadata "${metadata}")
file(WRITE "${work_dir}/${extension}/metadata.json" "${metadata}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${datadir}/gnome-shell/extensions/${extension}" TYPE FILE
  FILES "${work_dir}/${extension}/metadata.json")
