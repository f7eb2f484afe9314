/*
 * Matches names against '*' and '?' patterns over Unicode code points. Both texts are decoded
 * first, and optional case folding is applied to each pair of characters. WildcardMatchList splits
 * a ';' list, trims each pattern, and tries them one by one.
 */
#include "filesystem/Wildcard.h"

#include <string>

#include "platform/Utf16.h"

namespace vm {
namespace {

std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = DecodeUtf8(text, i, &cp);
        // An undecodable byte becomes U+FFFD and the decoder moves ahead by one byte, so each bad
        // byte is one character.
        out.push_back(n ? cp : U'\uFFFD');
        i += n ? n : 1;
    }
    return out;
}

// The lower-case form of the capitals whose small letter lies 0x20 above them. Only letters
// fold: punctuation pairs such as '[' and '{' stay different.
char32_t Fold(char32_t c) {
    const bool capital = (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
                         (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F);
    // In all four ranges the small letter is exactly 0x20 above its capital.
    return capital ? c + 0x20 : c;
}

}  // namespace

bool WildcardMatch(std::string_view patternText, std::string_view nameText, WildcardCase mode) {
    const std::u32string pattern = CodePoints(patternText), name = CodePoints(nameText);
    auto same = [mode](char32_t a, char32_t b) { return a == b || (mode == WildcardCase::Caseless && Fold(a) == Fold(b)); };
    constexpr std::size_t kNone = std::u32string::npos;
    // `star` is the last '*' seen and `resume` is the name position it currently covers up to.
    // Only that star is ever widened.
    std::size_t p = 0, n = 0, star = kNone, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != kNone) {
            // Let the last '*' take one more character and try again from there.
            p = star + 1;
            // For example, "a*c" on "abcbc" first matches the 'c' at index 2. The name is not used
            // up, so the star grows until the final 'c' matches.
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

bool WildcardMatchList(std::string_view patterns, std::string_view name, WildcardCase mode) {
    bool any = false;
    while (true) {
        const std::size_t end = patterns.find(';');
        std::string_view one = patterns.substr(0, end);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
        // Empty pieces from ";;" or blank-only entries are skipped and do not count as patterns.
        if (!one.empty()) {
            if (WildcardMatch(one, name, mode)) return true;
            any = true;
        }
        // `any` is false only if the list held no real pattern, and then every name matches.
        if (end == std::string_view::npos) return !any;
        patterns.remove_prefix(end + 1);
    }
}

}  // namespace vm
