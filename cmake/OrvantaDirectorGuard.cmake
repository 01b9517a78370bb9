# Run after SWIG wrote the managed host's wrapper (-P, with WRAPPER set): SWIG's director
# connection export casts the handle it is given and calls through it without a test, so a
# null handle would crash the host. Every other export refuses one with the host's null
# exception; this makes the connection exports do the same.
file(READ "${WRAPPER}" text)
string(REGEX REPLACE
       "(  ([A-Za-z_][A-Za-z_0-9]*) \\*obj = \\([A-Za-z_][A-Za-z_0-9]* \\*\\)objarg;\n)"
       "\\1  if (!obj) {\n    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, \"Attempt to dereference null \\2\", 0);\n    return;\n  }\n"
       guarded "${text}")
if(guarded STREQUAL text)
  message(FATAL_ERROR "No director connection found in ${WRAPPER}: SWIG's output changed")
endif()
file(WRITE "${WRAPPER}" "${guarded}")
