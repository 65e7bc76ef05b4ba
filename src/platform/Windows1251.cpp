// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows1251.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace windows1251 {
namespace {

// Code points of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr char16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// UTF-8 bytes of every byte's code point, built once: decoding is a table copy per byte.
struct Utf8Forms
{
    // Four bytes per entry although a form takes at most three: toUtf8() can then copy a fixed
    // four bytes instead of looping. Unused bytes stay zero, and `length` says how many count.
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<unsigned char, 256> length{};

    Utf8Forms()
    {
        for (int b = 0; b < 256; ++b) {
            const char32_t cp = toCodePoint(static_cast<unsigned char>(b));
            auto &out = bytes[b];
            if (cp < 0x80) {
                out[0] = static_cast<char>(cp);
                length[b] = 1;
            } else if (cp < 0x800) {
                // Byte 0x80 is U+0402: 0xC0 | 0x10 gives D0 and 0x80 | 0x02 gives 82, so its form
                // is D0 82.
                out[0] = static_cast<char>(0xC0 | (cp >> 6));
                out[1] = static_cast<char>(0x80 | (cp & 0x3F));
                length[b] = 2;
            } else {
                // Byte 0x88 is U+20AC, whose form is E2 82 AC.
                out[0] = static_cast<char>(0xE0 | (cp >> 12));
                out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[2] = static_cast<char>(0x80 | (cp & 0x3F));
                length[b] = 3;
            }
        }
    }
};

const Utf8Forms &utf8Forms()
{
    // Built on the first call; C++ makes the initialisation of a local static happen once even
    // when several threads arrive together.
    static const Utf8Forms forms;
    return forms;
}

} // namespace

char32_t toCodePoint(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    // The letters are contiguous, so an offset is enough: 0xE0 gives 0x0410 + 0x20 = U+0430. What
    // is left for the table is 0x80 to 0xBF, which keeps its index within 0 to 63.
    if (byte >= 0xC0)
        return 0x0410 + (byte - 0xC0);
    return kUpperHalf[byte - 0x80];
}

// The inverse of toCodePoint(), trying the same three ranges. `byte` is left untouched when the
// result is false.
bool fromCodePoint(char32_t codePoint, unsigned char &byte)
{
    if (codePoint < 0x80) {
        byte = static_cast<unsigned char>(codePoint);
        return true;
    }
    if (codePoint >= 0x0410 && codePoint <= 0x044F) {
        byte = static_cast<unsigned char>(0xC0 + (codePoint - 0x0410));
        return true;
    }
    // The table is in byte order, not in code point order, so it is searched from end to end:
    // U+20AC is found at index 8 and gives 0x88.
    for (int i = 0; i < 64; ++i) {
        if (kUpperHalf[i] == codePoint) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::size_t toUtf8(const char *data, std::size_t size, char *out)
{
    const Utf8Forms &forms = utf8Forms();
    char *dst = out;
    for (std::size_t i = 0; i < size; ++i) {
        // ASCII, most of a script, goes across eight bytes at a time.
        if (size - i >= 8) {
            std::uint64_t word;
            // Copied through memcpy because `data + i` need not be aligned for a 64-bit read.
            std::memcpy(&word, data + i, 8);
            // The mask picks the top bit of each of the eight bytes; zero means that all are
            // ASCII. The test does not depend on byte order.
            if ((word & 0x8080808080808080ull) == 0) {
                std::memcpy(dst, &word, 8);
                dst += 8;
                // The loop's own ++i adds the eighth.
                i += 7;
                continue;
            }
        }
        const unsigned char b = static_cast<unsigned char>(data[i]);
        if (b < 0x80) {
            *dst++ = static_cast<char>(b);
            continue;
        }
        const auto &form = forms.bytes[b];
        const unsigned char n = forms.length[b];
        if (size - i >= 2) { // room for four: at least three for this byte and the next
            // Copies four bytes but advances by the real length, so the next character overwrites
            // the surplus. Surplus after the final character lies beyond the returned length.
            std::memcpy(dst, form.data(), 4);
            dst += n;
            continue;
        }
        // For the last input byte `out` may have only three bytes left, so exactly `n` are
        // written.
        for (unsigned char k = 0; k < n; ++k)
            *dst++ = form[k];
    }
    return static_cast<std::size_t>(dst - out);
}

} // namespace windows1251
