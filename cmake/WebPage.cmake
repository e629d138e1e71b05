# The page: data/web/tessavin.html.in with the built script (SCRIPT) in place of
# @TESSAVIN_SCRIPT@, written to PAGE. A script that held "</script" would end its element early.
# usage: cmake -DSCRIPT=FILE -DTEMPLATE=FILE -DPAGE=FILE -P WebPage.cmake
file(READ ${SCRIPT} TESSAVIN_SCRIPT)
string(FIND "${TESSAVIN_SCRIPT}" "</script" closing)
if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${SCRIPT} holds </script, which would end the page's script early")
endif()
configure_file(${TEMPLATE} ${PAGE} @ONLY)
