/*
 * Builds printf-style text from a format string that is data and a list of tagged arguments.
 * FormatV walks the format, copies plain characters, turns "%%" into '%', and hands each other '%'
 * to ParseSpec. Each conversion then takes the next argument in order and goes to Convert. Convert
 * rebuilds a narrow C format from the parsed flags, width and precision plus a fixed length
 * modifier, checks it against the argument's type, and renders it through Printf.
 */
#include "app/Format.h"

#include <cstdio>

namespace vm {
namespace {

// One conversion as parsed; Convert joins flags, width and precision back into a C format head.
struct Spec {
    std::string flags;
    std::string width;
    std::string precision;  // with its leading '.'
    char conversion = 0;
};

// Reads one conversion after a '%'; returns false when the text ends inside it.
bool ParseSpec(std::string_view f, size_t& i, Spec& spec) {
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos)
        spec.flags += f[i++];
    while (i < f.size() && f[i] >= '0' && f[i] <= '9' && spec.width.size() < 4) spec.width += f[i++];
    // Width stops at four digits, so a fifth becomes the conversion: "%12345d" gives width "1234"
    // and conversion '5', which formats as nothing, and the 'd' after it is then copied as plain
    // text.
    if (i < f.size() && f[i] == '.') {
        spec.precision += f[i++];
        // The limit of five counts the '.', so at most four precision digits are kept.
        while (i < f.size() && f[i] >= '0' && f[i] <= '9' && spec.precision.size() < 5)
            spec.precision += f[i++];
    }
    // Length modifiers carry no meaning here: every integer argument is 64-bit already.
    if (f.substr(i, 3) == "I64") i += 3;
    while (i < f.size() && std::string_view("hlLqjzt").find(f[i]) != std::string_view::npos) ++i;
    // A format ending inside a conversion, such as "abc%-5", has no conversion character.
    if (i >= f.size()) return false;
    spec.conversion = f[i++];
    return true;
}

// The first call writes into a 128-byte stack buffer. Only when the result is longer does a second
// call run with exactly n+1 bytes, and the resize then drops the terminating zero.
std::string Printf(const std::string& fmt, auto value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
    // A negative result from snprintf means an encoding error, which gives empty text.
    if (n < 0) return {};
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt.c_str(), value);
    big.resize(size_t(n));
    return big;
}

// Brings any numeric alternative to int64; strings give 0, though callers reject strings before
// calling it.
std::int64_t AsSigned(const FormatArg& a) {
    if (auto p = std::get_if<std::int64_t>(&a)) return *p;
    if (auto p = std::get_if<std::uint64_t>(&a)) return std::int64_t(*p);
    if (auto p = std::get_if<double>(&a)) return std::int64_t(*p);
    return 0;
}

std::string Convert(const Spec& spec, const FormatArg* arg) {
    const std::string head = "%" + spec.flags + spec.width + spec.precision;
    switch (spec.conversion) {
        case 'd':
        case 'i':
            if (!arg || std::holds_alternative<std::string>(*arg)) return {};
            return Printf(head + "lld", (long long)AsSigned(*arg));
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (!arg || std::holds_alternative<std::string>(*arg)) return {};
            // For unsigned conversions the int64 value is reinterpreted, so -1 with "%x" prints
            // ffffffffffffffff.
            return Printf(head + "ll" + spec.conversion, (unsigned long long)AsSigned(*arg));
        case 'c':
        case 'C': {
            if (!arg) return {};
            // A string argument is returned whole, without the width or flags.
            if (auto s = std::get_if<std::string>(arg)) return *s;  // a drive name in place of a letter
            char c = char(AsSigned(*arg));
            return Printf(head + "c", c);
        }
        case 's':
        case 'S':
            if (!arg) return {};
            if (auto s = std::get_if<std::string>(arg)) return Printf(head + "s", s->c_str());
            // A number met by %s prints as plain decimal, and the parsed flags and width are
            // dropped.
            return Printf("%lld", (long long)AsSigned(*arg));
        case 'f':
        case 'g':
        case 'e':
            if (!arg || std::holds_alternative<std::string>(*arg)) return {};
            if (auto d = std::get_if<double>(arg)) return Printf(head + spec.conversion, *d);
            return Printf(head + spec.conversion, double(AsSigned(*arg)));
        default:
            return {};
    }
}

}  // namespace

// Every conversion uses up one argument, even one that formats as nothing. Arguments left over are
// ignored, and a conversion past the end of the list gets a null argument.
std::string FormatV(std::string_view f, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(f.size() + 16);
    size_t next = 0;
    for (size_t i = 0; i < f.size();) {
        char c = f[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < f.size() && f[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec spec;
        // An incomplete final conversion ends the output; the text already built is kept.
        if (!ParseSpec(f, i, spec)) break;
        const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
        ++next;
        out += Convert(spec, arg);
    }
    return out;
}

// The digit string is broken before each position whose remaining length is a multiple of three:
// for 1234567 (seven digits) a blank goes before index 1 and index 4, giving "1 234 567".
std::string GroupThousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace vm
