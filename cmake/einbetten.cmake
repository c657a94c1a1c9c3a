# Writes AUS, a C++ source that defines `const std::string_view NAME` in namespace NS with the
# bytes of the file EIN, written as numbers so that no text of the file can end the literal.
#   cmake -DEIN=… -DAUS=… -DNS=… -DNAME=… -P einbetten.cmake
file(READ "${EIN}" hex HEX)
string(LENGTH "${hex}" ziffern)
math(EXPR laenge "${ziffern} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
get_filename_component(name_der_datei "${EIN}" NAME)
file(WRITE "${AUS}.neu" "// Made by cmake/einbetten.cmake from ${name_der_datei}; edit that file, not this one.
#include <string_view>

namespace ${NS} {
namespace {
const unsigned char DATEN[] = {
${bytes}
};
}  // namespace
extern const std::string_view ${NAME};
const std::string_view ${NAME}(reinterpret_cast<const char*>(DATEN), ${laenge});
}  // namespace ${NS}
")
# Replaced only when it changed, so that an unchanged page compiles nothing again.
file(COPY_FILE "${AUS}.neu" "${AUS}" ONLY_IF_DIFFERENT)
file(REMOVE "${AUS}.neu")
