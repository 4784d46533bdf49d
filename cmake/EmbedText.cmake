# Makes a C++ source holding a file's bytes as a std::string_view:
#   cmake -DIN=<file> -DOUT=<source.cpp> -DNAMESPACE=<ns> -DNAME=<variable> -P EmbedText.cmake
file(READ ${IN} hex HEX)
get_filename_component(source ${IN} NAME)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT}.tmp "// Made from ${source} by cmake/EmbedText.cmake.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\nnamespace {\nconst char kBytes[] = {\n${bytes}'\\0'};\n}  // namespace\n\nextern const std::string_view ${NAME}(kBytes, ${size});\n\n}  // namespace ${NAMESPACE}\n")
file(RENAME ${OUT}.tmp ${OUT})
