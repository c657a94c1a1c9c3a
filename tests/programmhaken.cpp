// The program's tests: a world made active by hand starts with the private functions looked up
// afresh (tests/testhaken.h), and a driver of the program stage that fails fails the test.
#include <gtest/gtest.h>

#include "ffi/skylight.h"
#include "programmbuehne.h"
#include "testhaken.h"

namespace {

const bool EINGETRAGEN = [] {
    testhaken::funktionen_vergessen = &ffi::skylight::vergessen;
    testwelt::BUEHNE_FEHLER = [](const std::string& text) { ADD_FAILURE() << text; };
    return true;
}();

}  // namespace
