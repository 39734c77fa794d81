#include "i18n/translate.h"

#ifdef ORV_HAVE_GETTEXT
#include <clocale>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv::i18n {

#ifdef ORV_HAVE_GETTEXT
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The build writes the programs and the compiled catalogs into one folder,
// which its CMakeCache.txt marks; an installed program never has one beside it.
std::string CatalogFolder(const char* prefix) {
    if (const char* chosen = std::getenv("ORVANE_LOCALEDIR"); chosen != nullptr && *chosen != 0)
        return chosen;
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return "/usr/share/locale";
    std::string folder(exe, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    if (Exists(folder + "CMakeCache.txt") && Exists(folder + "locale"))
        return folder + "locale";
    return folder + prefix + "/share/locale";
}

} // namespace

void Init(Output output, const char* prefix) {
    if (output == Output::Desktop) {
        std::setlocale(LC_ALL, "");
    } else {
        std::setlocale(LC_CTYPE, "");
        std::setlocale(LC_MESSAGES, "");
    }
    bindtextdomain(kDomain, CatalogFolder(prefix).c_str());
    if (output == Output::Desktop)
        bind_textdomain_codeset(kDomain, "UTF-8");
}
#else
void Init(Output, const char*) {}
#endif

} // namespace orv::i18n
