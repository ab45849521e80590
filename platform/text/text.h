// Small text helpers of the C locale.
#pragma once
#include <string>

namespace orvix {

// The text without leading and trailing white space (blank, tab, CR, LF, FF, VT).
std::string Trim(const std::string& text);

// The system's text for an error number, in the C locale's English whatever the user's
// locale: the program's messages around it are English, and a translation may hold letters
// that the program's text cannot (strerror follows the locale Qt takes from the environment).
std::string SystemErrorText(int error);

} // namespace orvix
