# Writes a C++ source with the text of every .msg file of a ROS 2 interface
# package, as quibobag's schemas: run at build time (cmake -P) with
# PACKAGE (the package's name), MSG_DIR (its msg folder) and OUTPUT.
file(GLOB messages RELATIVE ${MSG_DIR} ${MSG_DIR}/*.msg)
list(SORT messages)
set(entries "")
foreach(message IN LISTS messages)
  file(READ ${MSG_DIR}/${message} text)
  string(REGEX REPLACE "\\.msg$" "" type ${message})
  # A raw string literal whose end cannot occur in a .msg file's text.
  if(text MATCHES "\\)msg\"")
    message(FATAL_ERROR "${message} holds the text )msg\", which ends the embedded string")
  endif()
  string(APPEND entries "    {\"${PACKAGE}/msg/${type}\", R\"msg(${text})msg\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new
  "// Made at build time from the .msg files of ${PACKAGE} by embed-messages.cmake.\n"
  "#include \"message-texts.h\"\n\n"
  "namespace bag {\n\n"
  "const std::vector<MessageText> &messageTexts() {\n"
  "  static const std::vector<MessageText> texts{\n${entries}  };\n"
  "  return texts;\n"
  "}\n\n"
  "}  // namespace bag\n")
# Rewritten only when it changed, so that an unchanged package rebuilds nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
