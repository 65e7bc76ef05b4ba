// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextEncoding.h"

#include "AnsiCodePage.h"
#include "core/Failure.h"
#include "core/LineNumber.h"

#include <cstdint>
#include <cstring>

namespace {

// Length of the UTF-8 sequence at `p` (end at `end`), or 0 when it is not a valid one:
// overlong forms, surrogates and code points past U+10FFFF are refused.
int utf8SequenceLength(const unsigned char *p, const unsigned char *end, char32_t *codePoint)
{
    // Read before any bounds check, so `p` must be below `end`. `*codePoint` is written only when
    // the sequence is valid; on 0 it keeps what the caller put there.
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    // The bound is tested before the byte is read, so a sequence cut off by `end` is refused
    // without reading past it.
    const auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. D0 96 gives
    // (0x10 << 6) | 0x16 = U+0416.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!cont(1))
            return 0;
        *codePoint = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        const char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        // The lead byte alone can't rule these out: E0 80 80 would give 0, and ED A0 80 the
        // surrogate D800.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        *codePoint = cp;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        const char32_t cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6)
                            | (p[3] & 0x3F);
        // F4 is a valid lead byte, yet F4 90 80 80 comes to 0x110000, just past the last code
        // point.
        if (cp < 0x10000 || cp > 0x10FFFF)
            return 0;
        *codePoint = cp;
        return 4;
    }
    return 0;
}

[[noreturn]] void throwUnencodable(const QByteArray &utf8, qsizetype offset, char32_t codePoint, TextEncoding encoding)
{
    const QString character = QString::fromUcs4(&codePoint, 1);
    throw Failure(QStringLiteral("Строка %1: символ «%2» (U+%3) нельзя записать в кодировке %4. "
                                 "Файл не записан.")
                      .arg(lineNumberAt(utf8, offset))
                      .arg(character)
                      .arg(uint(codePoint), 4, 16, QLatin1Char('0'))
                      .arg(encodingName(encoding)));
}

} // namespace

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Past the ASCII bytes from `p`, eight at a time where it can.
const unsigned char *skipAscii(const unsigned char *p, const unsigned char *end)
{
    for (;;) {
        // Sixteen bytes are tested at once through the OR of two words; memcpy allows any
        // alignment. A high bit only says that a non-ASCII byte is somewhere among them, so the
        // byte steps below find where.
        while (end - p >= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            if ((a | b) & kHighBits)
                break;
            p += 16;
        }
        if (p == end || *p >= 0x80)
            return p;
        ++p;
    }
}

} // namespace

// Whether the bytes from `p` to `end` (fewer than a whole sequence) could begin one.
bool couldBeginSequence(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b0 = *p;
    const int length = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    // With the full length present, a sequence that failed is wrong, not cut short. E2 82 at the
    // end has two of its three bytes and passes; D0 41 has both of its two and doesn't.
    if (length == 0 || end - p >= length)
        return false;
    for (const unsigned char *q = p + 1; q < end; ++q)
        if ((*q & 0xC0) != 0x80)
            return false;
    return true;
}

Utf8Scan scanUtf8(const char *data, qsizetype size)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(data);
    const auto *const end = begin + size;
    const auto *const firstHigh = skipAscii(begin, end);
    const auto *p = firstHigh;
    while (p < end) {
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            p = skipAscii(p, end);
            continue;
        }
        // Two-byte forms (Cyrillic, Latin accents) are the common case: checked inline.
        if (b0 >= 0xC2 && b0 <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            p += 2;
            continue;
        }
        char32_t cp;
        const int n = utf8SequenceLength(p, end, &cp);
        // The first bad sequence ends the scan, and the result describes only the bytes before it.
        // For 61 62 D0 that is 2 valid bytes, all ASCII, with a tail that more bytes could
        // complete.
        if (n == 0)
            return {p - begin, p == firstHigh, couldBeginSequence(p, end)};
        p += n;
    }
    return {size, firstHigh == end, false};
}

// An empty buffer counts as ASCII. A character cut off at the end makes the whole buffer Other, so
// a partial read shouldn't be judged here.
TextKind classifyText(const char *data, qsizetype size)
{
    const Utf8Scan scan = scanUtf8(data, size);
    if (scan.valid < size)
        return TextKind::Other;
    return scan.ascii ? TextKind::Ascii : TextKind::Utf8;
}

bool isValidUtf8(const char *data, qsizetype size)
{
    return classifyText(data, size) != TextKind::Other;
}

TextEncoding detectEncoding(const QByteArray &bytes)
{
    switch (classifyText(bytes.constData(), bytes.size())) {
    // ASCII bytes alone don't tell the encodings apart, so the platform's own is chosen; an empty
    // file gets it too.
    case TextKind::Ascii:
        return systemEncoding();
    case TextKind::Utf8:
        return TextEncoding::Utf8;
    case TextKind::Other:
        break;
    }
    return TextEncoding::Ansi;
}

TextEncoding systemEncoding()
{
#ifdef _WIN32
    return TextEncoding::Ansi;
#else
    return TextEncoding::Utf8;
#endif
}

QString encodingName(TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return QStringLiteral("UTF-8");
    return QString::fromStdString(ansicp::name());
}

QByteArray decodeToUtf8(const QByteArray &bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return bytes;
    // Room for the longest result: a byte of a single-byte code page becomes one character, at
    // most three bytes in UTF-8.
    QByteArray out(bytes.size() * 3, Qt::Uninitialized);
    const std::size_t written = ansicp::toUtf8(bytes.constData(), std::size_t(bytes.size()), out.data());
    out.truncate(qsizetype(written));
    return out;
}

QByteArray encodeFromUtf8(const QByteArray &utf8, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8) {
        if (!isValidUtf8(utf8.constData(), utf8.size()))
            throw Failure(QStringLiteral("Текст не является правильным UTF-8. Файл не записан."));
        return utf8;
    }
    // Each character becomes one byte, so the result is never longer than the UTF-8 text.
    QByteArray out(utf8.size(), Qt::Uninitialized);
    out.truncate(encodePartToAnsi(utf8, 0, utf8.size(), out.data()));
    return out;
}

// `from` and `to` must lie on character boundaries, as characterBoundaryBefore() gives them, and
// `out` needs room for `to - from` bytes. When it throws, the characters before the bad one are
// already in `out`.
qsizetype encodePartToAnsi(const QByteArray &utf8, qsizetype from, qsizetype to, char *out)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(utf8.constData());
    const auto *end = begin + to;
    char *dst = out;
    for (const unsigned char *p = begin + from; p < end;) {
        if (*p < 0x80) {
            const unsigned char *ascii = skipAscii(p, end);
            std::memcpy(dst, p, std::size_t(ascii - p));
            dst += ascii - p;
            p = ascii;
            continue;
        }
        // Stays U+FFFD when the bytes are not a valid sequence, so the failure has a character to
        // show.
        char32_t cp = 0xFFFD;
        const int n = utf8SequenceLength(p, end, &cp);
        unsigned char byte;
        // The offset is counted from the start of the whole text, not from `from`, so the reported
        // line number is right for a later part too.
        if (n == 0 || !ansicp::fromCodePoint(cp, byte))
            throwUnencodable(utf8, p - begin, cp, TextEncoding::Ansi);
        *dst++ = char(byte);
        p += n;
    }
    return dst - out;
}

// A position at 0 or at the end comes back unchanged. In 61 D0 96, position 2 is inside the second
// character and moves back to 1.
qsizetype characterBoundaryBefore(const QByteArray &utf8, qsizetype position)
{
    // Back over continuation bytes (10xxxxxx), at most three, to the start of a character.
    for (int back = 0; back < 3 && position > 0 && position < utf8.size()
                       && (static_cast<unsigned char>(utf8[position]) & 0xC0) == 0x80;
         ++back)
        --position;
    return position;
}
