# Builds the installed voldex(1): man/voldex.1 with the command line's
# sections from man/voldex-commands.inc put in at its two marks (the
# sections after "(the command line's sections go here)", the .inc's EXIT
# STATUS items after "(the command line's exit status goes here)"), so that
# each file has one owner and the page one EXIT STATUS.
#   cmake -DPAGE=voldex.1 -DCOMMANDS=voldex-commands.inc -DOUT=out.1 -P assemble.cmake
file(READ "${PAGE}" page)
file(READ "${COMMANDS}" commands)
string(FIND "${commands}" ".SH EXIT STATUS\n" at)
if(at EQUAL -1)
  set(sections "${commands}")
  set(status "")
else()
  string(SUBSTRING "${commands}" 0 ${at} sections)
  math(EXPR from "${at} + 16")
  string(SUBSTRING "${commands}" ${from} -1 status)
  set(status ".PP\nA command:\n${status}")
endif()
foreach(mark "sections" "exit status")
  string(FIND "${page}" ".\\\" (the command line's ${mark} go here)\n" found)
  if(found EQUAL -1)
    string(FIND "${page}" ".\\\" (the command line's ${mark} goes here)\n" found)
  endif()
  if(found EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no mark for the command line's ${mark}")
  endif()
endforeach()
string(REPLACE ".\\\" (the command line's sections go here)\n" "${sections}" page "${page}")
string(REPLACE ".\\\" (the command line's exit status goes here)\n" "${status}" page "${page}")
file(WRITE "${OUT}" "${page}")
