/*
 * Makes names from the kernel's random bytes, and seeds the 15-bit generator from the clock's
 * count cut to 32 bits.
 */
#include "platform/runtime/random.h"

#include <cerrno>
#include <chrono>
#include <random>
#include <sys/random.h>

namespace orvix {

CRandom15::CRandom15()
    : state_(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()))
{
}

std::string UnpredictableLetters(size_t count)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned kKinds = sizeof letters - 1;
    std::string out;
    unsigned char bytes[64];
    while (out.size() < count) {
        const ssize_t n = getrandom(bytes, sizeof bytes, 0);
        for (ssize_t i = 0; i < n && out.size() < count; ++i)
            if (bytes[i] < 256 / kKinds * kKinds) // every letter equally likely
                out += letters[bytes[i] % kKinds];
        if (n < 0 && errno != EINTR) // a kernel without the call: the library's device
            out += letters[std::random_device{}() % kKinds];
    }
    return out;
}

} // namespace orvix
