/*
 * Trims white space from strings and looks up system error texts in the C locale, whatever locale
 * the environment sets.
 */
#include "platform/text/text.h"

#include <cstring>
#include <locale.h>

namespace orvix {

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    // For " ab ", first is 1 and last is 2, so 2 characters are taken.
    return text.substr(first, last - first + 1);
}

std::string SystemErrorText(int error)
{
    // Made once, on the first call, and kept for the program's life.
    static const locale_t english = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strerror_l(error, english);
}

} // namespace orvix
