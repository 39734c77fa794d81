/*
 * Checks and converts the words of an orvctl verb. SplitArgs sorts the words into positional
 * words, valued options and flags in one pass. The other functions each turn one word into a
 * number, colour, UTF-16 text or absolute path. Every failed check throws BadInput with a
 * translated line that names the word and, where there is a limit, what is allowed.
 */
#include "ctl_args.h"

#include "base/wstr.h"
#include "i18n/translate.h"

#include <filesystem>
#include <system_error>

namespace orv::ctl {

namespace {

// The match is exact and case-sensitive on the whole word, so an abbreviated option is never
// accepted.
bool Listed(std::initializer_list<const char*> names, const std::string& name) {
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Builds the list shown after "allowed:": valued options, then flags, separated by spaces, or the
// translated "none" when both are empty.
std::string Allowed(std::initializer_list<const char*> valued,
                    std::initializer_list<const char*> flags) {
    std::string list;
    for (auto names : {valued, flags}) {
        for (const char* n : names) {
            if (!list.empty())
                list += ' ';
            list += n;
        }
    }
    if (list.empty())
        return _("none");
    return list;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A path is rooted when it starts with a slash or backslash, or with a drive letter and colon such
// as "C:". Only the first two characters are looked at, so "C:x" counts too.
bool Rooted(std::u16string_view path) {
    if (!path.empty() && (path[0] == u'/' || path[0] == u'\\'))
        return true;
    return path.size() >= 2 && path[1] == u':' &&
           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

} // namespace

VerbArgs SplitArgs(const std::vector<std::string>& args, std::size_t first,
                   std::initializer_list<const char*> valued,
                   std::initializer_list<const char*> flags) {
    VerbArgs out;
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A word without a leading "--", such as "-5" or "-", stays positional. So does every word
        // after "--".
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            out.words.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (out.Has(word))
            throw BadInput{i18n::Format(_("option %1 is given twice"), {word})};
        if (Listed(flags, word)) {
            out.flags.insert(word);
        } else if (Listed(valued, word)) {
            // The next word is taken as the value even when it starts with "--": "--name --x" sets
            // --name to "--x".
            if (i + 1 == args.size())
                throw BadInput{i18n::Format(_("option %1 needs a value"), {word})};
            out.options[word] = args[++i];
        } else {
            throw BadInput{
                i18n::Format(_("unknown option %1 (allowed: %2)"), {word, Allowed(valued, flags)})};
        }
    }
    return out;
}

void ExpectWords(const VerbArgs& args, std::size_t count, const char* form) {
    if (args.words.size() != count)
        throw BadInput{i18n::Format(_("expected %1"), {form})};
}

// No sign or spaces are accepted. The ten-character limit keeps value below 10^10, so it fits in
// long long and cannot overflow. "007" gives 7, while "" and "12a" fail as not a number.
int NumberArg(const std::string& text, const char* what, int lo, int hi) {
    long long value = 0;
    bool digits = !text.empty() && text.size() <= 10;
    for (char c : text) {
        digits = digits && c >= '0' && c <= '9';
        value = value * 10 + (c - '0');
    }
    if (!digits)
        /* TRANSLATORS: %1 names the value ("slot", "colour set"), %3..%4 its range. */
        throw BadInput{i18n::Format(_("%1 '%2' is not a number (allowed %3..%4)"),
                                    {_(what), text, std::to_string(lo), std::to_string(hi)})};
    if (value < lo || value > hi)
        /* TRANSLATORS: %1 names the value ("slot", "colour set"), %3..%4 its range. */
        throw BadInput{i18n::Format(_("%1 %2 is out of range (allowed %3..%4)"),
                                    {_(what), text, std::to_string(lo), std::to_string(hi)})};
    return static_cast<int>(value);
}

int SlotArg(const std::string& text) {
    return NumberArg(text, N_("slot"), 0, 5);
}

// Reads six digits as 0xRRGGBB, then swaps red and blue so that red lands in the low byte:
// "#FF8000" gives 0x0080FF. A bad digit adds 0, so the loop still runs to its end before the
// throw.
std::uint32_t ColorArg(const std::string& text) {
    std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    std::uint32_t rgb = 0;
    bool ok = hex.size() == 6;
    for (char c : hex) {
        const int d = HexDigit(c);
        ok = ok && d >= 0;
        rgb = rgb << 4 | static_cast<std::uint32_t>(d < 0 ? 0 : d);
    }
    if (!ok)
        throw BadInput{
            i18n::Format(_("colour '%1' is not RRGGBB (six hex digits, such as FF8000)"), {text})};
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// Does the inverse of ColorArg: it moves red back to the top and writes six uppercase digits
// without '#'. 0x0080FF gives "FF8000", and bits above the low 24 are dropped.
std::string ColorText(std::uint32_t color) {
    static const char kDigits[] = "0123456789ABCDEF";
    const std::uint32_t rgb = (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
    std::string text(6, '0');
    for (int i = 5; i >= 0; --i)
        text[static_cast<std::size_t>(i)] = kDigits[rgb >> (4 * (5 - i)) & 0xF];
    return text;
}

// Text counts as valid when converting it back to UTF-8 gives the same bytes. Text that does not
// survive this round trip is refused.
std::u16string TextArg(const std::string& text, const char* what) {
    std::u16string wide = FromUtf8(text);
    if (ToUtf8(wide) != text)
        throw BadInput{i18n::Format(_("%1 is not valid UTF-8 text"), {_(what)})};
    return wide;
}

// Rooted paths come back unchanged, drive forms included. Others are made absolute against the
// current folder by std::filesystem::absolute. Invalid UTF-8 is reported before an empty name.
std::u16string FileArg(const std::string& text) {
    std::u16string path = TextArg(text, N_("file name"));
    if (path.empty())
        throw BadInput{_("the file name is empty")};
    if (Rooted(path))
        return path;
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error)
        throw BadInput{
            i18n::Format(_("file name '%1' cannot be made absolute: %2"), {text, error.message()})};
    return full.u16string();
}

} // namespace orv::ctl
