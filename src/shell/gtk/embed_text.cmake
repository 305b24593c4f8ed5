# Writes a text file as a C++ raw string constant: -DIN= -DOUT= -DNAME=
file(READ "${IN}" content)
file(WRITE "${OUT}" "#pragma once\ninline constexpr const char* ${NAME} = R\"vesko_js(${content})vesko_js\";\n")
