# cmake -DINPUT=<file or empty> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P EmbedText.cmake
# Writes a C++ file that defines `const char SYMBOL[]` (the file's bytes and a terminating zero) and
# `const unsigned long SYMBOL_size` (the byte count). A missing or empty INPUT gives an empty text.
set(bytes "")
if(INPUT AND EXISTS "${INPUT}")
  file(READ "${INPUT}" bytes HEX)
endif()
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," array "${bytes}")
set(content "// Generated from ${INPUT} by cmake/EmbedText.cmake; do not edit.\n")
string(APPEND content "extern const char ${SYMBOL}[];\nextern const unsigned long ${SYMBOL}_size;\n")
string(APPEND content "const char ${SYMBOL}[] = {\n  ${array}'\\0'};\n")
string(APPEND content "const unsigned long ${SYMBOL}_size = ${size};\n")
# Rewrite only on change, so that dependants do not rebuild for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
