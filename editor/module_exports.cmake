# Writes the dynamic list of the program's symbols the editor's module uses:
# every symbol the module leaves undefined (those the program does not
# define are passed over by the linker). Run with -DMODULE=... -DOUT=...
execute_process(COMMAND nm -D --undefined-only ${MODULE} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "U [^\n]+" entries "${undefined}")
set(list "{\n")
foreach(e IN LISTS entries)
  string(REGEX REPLACE "^U ([^@]+).*" "\\1" name "${e}")
  string(APPEND list "  ${name};\n")
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUT}.new "${list}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
