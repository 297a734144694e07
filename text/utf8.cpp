#include "text/utf8.h"

namespace {

constexpr std::string_view replacementChar = "\xEF\xBF\xBD";

// Simple case folding restricted to what matching an ASCII key needs: two code
// points are equal under simple folding exactly when their folds are, and the
// only code points outside ASCII whose simple fold is an ASCII letter are the
// long s (U+017F, folds to s) and the Kelvin sign (U+212A, folds to k).
char32_t foldForAsciiKey(char32_t cp) {
    if (cp >= U'A' && cp <= U'Z') return cp + (U'a' - U'A');
    if (cp == 0x017F) return U's';
    if (cp == 0x212A) return U'k';
    return cp;
}

}  // namespace

char32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

bool equalFoldAscii(std::string_view key, std::string_view asciiName) {
    size_t i = 0;
    for (char c : asciiName) {
        if (i >= key.size()) return false;
        if (foldForAsciiKey(nextCodePoint(key, i)) != foldForAsciiKey(static_cast<unsigned char>(c))) return false;
    }
    return i == key.size();
}

std::string replaceInvalidUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    const auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < in.size()) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in,
        // which rules out overlong forms, surrogates and values past U+10FFFF.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out += replacementChar;
            ++i;
            continue;
        }
        size_t k = i + 1;
        bool ok = k < in.size() && at(k) >= lo && at(k) <= hi;
        if (ok) {
            for (++k; k < i + len; ++k) {
                if (k >= in.size() || at(k) < 0x80 || at(k) > 0xBF) {
                    ok = false;
                    break;
                }
            }
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += replacementChar;  // the maximal ill-formed prefix, once
            i = k;
        }
    }
    return out;
}
