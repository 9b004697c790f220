# Turns cli/qxstring.1.txt into the manual page qxstring.1 (roff). The text's shape: a line of
# capitals is a section heading; a line indented by two spaces is a tagged item's tag; a line
# indented by four is a paragraph; an empty line ends a section's paragraph.
# Run as: cmake -DIN=... -DOUT=... -DVERSION=... -P ManPage.cmake
file(STRINGS ${IN} lines)
set(roff ".TH QXSTRING 1 \"\" \"qxstring ${VERSION}\" \"User Commands\"\n")
foreach(line IN LISTS lines)
  string(REPLACE "\\" "\\e" line "${line}")
  if(line MATCHES "^[A-Z][A-Z ]*$")
    string(APPEND roff ".SH ${line}\n")
  elseif(line MATCHES "^    (.*)$")
    set(text "${CMAKE_MATCH_1}")
    if(text MATCHES "^[.']")
      set(text "\\&${text}")
    endif()
    string(APPEND roff "${text}\n.br\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND roff ".TP\n\\fB${CMAKE_MATCH_1}\\fR\n")
  elseif(line STREQUAL "")
    string(APPEND roff ".PP\n")
  endif()
endforeach()
file(WRITE ${OUT} "${roff}")
