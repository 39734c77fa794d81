// The words the Linux programs show, in the desktop's language: the
// message catalogs of the "orvane" domain (po/), looked up by gettext.
// The lookups name the domain themselves, so a toolkit's own textdomain()
// never hides ours. Where gettext is missing (the Windows build of orvctl)
// the English text is shown as written.
#pragma once

#if !defined(_WIN32) && defined(__has_include)
#if __has_include(<libintl.h>)
#include <libintl.h>
#define ORV_HAVE_GETTEXT 1
#endif
#endif

#include <initializer_list>
#include <string>

namespace orv::i18n {

inline constexpr char kDomain[] = "orvane";

#ifdef ORV_HAVE_GETTEXT
inline const char* Translate(const char* msgid) {
    return dgettext(kDomain, msgid);
}
inline const char* TranslatePlural(const char* singular, const char* plural, unsigned long n) {
    return dngettext(kDomain, singular, plural, n);
}
#else
inline const char* Translate(const char* msgid) {
    return msgid;
}
inline const char* TranslatePlural(const char* singular, const char* plural, unsigned long n) {
    return n == 1 ? singular : plural;
}
#endif

// `pattern` with %1, %2... replaced by the texts given, in any order a
// translation puts them; %% is a percent sign.
inline std::string Format(const char* pattern, std::initializer_list<std::string> texts) {
    std::string out;
    for (const char* at = pattern; *at != 0; ++at) {
        if (at[0] == '%' && at[1] == '%') {
            out += '%';
            ++at;
        } else if (at[0] == '%' && at[1] >= '1' && at[1] <= '9' &&
                   static_cast<std::size_t>(at[1] - '1') < texts.size()) {
            out += texts.begin()[at[1] - '1'];
            ++at;
        } else {
            out += *at;
        }
    }
    return out;
}

enum class Output {
    // A window or the desktop's shell: every category of the locale, and
    // UTF-8 text whatever the locale's own character set.
    Desktop,
    // A terminal: the language and the character set alone. Numbers stay as
    // C writes them, since scripts read what orvctl prints.
    Terminal,
};

// Picks the user's locale and points the domain at its catalogs: those the
// build made when the program runs from the build folder, else the
// installed ones in share/locale under the install prefix, which is
// `prefix` from the executable's own folder ("..", from bin). The install
// prefix is chosen when the package is made, after the build, so it is
// found from where the program is rather than compiled in.
// ORVANE_LOCALEDIR names another folder (a copy elsewhere).
void Init(Output output, const char* prefix);

} // namespace orv::i18n

// xgettext finds the strings by these names (po/CMakeLists.txt).
#define _(text) ::orv::i18n::Translate(text)
#define N_(text) text
#define P_(singular, plural, n) ::orv::i18n::TranslatePlural(singular, plural, n)
