// The Linux backends in the contract suite, on a scratch folder of their own.
#include "backends/linux/linux_files.h"
#include "backends/linux/linux_platform.h"
#include "base/wstr.h"
#include "contract_backend.h"

#include <algorithm>
#include <filesystem>
#include <glib.h>
#include <unistd.h>

namespace orv::contract {
namespace {

// Runs the contract cases on the Linux platform, rooted in a fresh temporary folder that exists
// for the backend's lifetime.
class LinuxBackend final : public Backend {
public:
    LinuxBackend() {
        // Installs the Linux platform first, so the services it provides are in place before any
        // case runs.
        linux_::InstallLinuxPlatform();
        char pattern[] = "/tmp/orv-contract-XXXXXX";
        // g_mkdtemp replaces the X's in the buffer in place, which is why pattern then names the
        // created folder.
        if (g_mkdtemp(pattern) != nullptr)
            m_root = pattern;
    }
    ~LinuxBackend() override {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code error;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, error);
    }

    std::u16string Scratch() override {
        // Repeated calls are harmless, because create_directories does nothing when the folder
        // already exists.
        std::filesystem::create_directories(m_root + "/scratch");
        // Named below it as the core names the data folder's files, with '\\'.
        return FromUtf8(m_root) + u"/scratch\\";
    }
    // Pumps the window layer for the given time instead of advancing a simulated clock.
    void RunFor(std::uint32_t ms) override { linux_::LinuxWindows().Pump(ms); }
    std::u16string MakeRegistryKey() override {
        std::filesystem::create_directories(m_root + "/key");
        // The test key is mapped onto a folder under the root.
        linux_::LinuxRegistry().MapKey(kKey, FromUtf8(m_root) + u"/key");
        // The "\Missing" subkey is mapped to a folder that is never created, so that key name
        // refers to a place with nothing in it.
        linux_::LinuxRegistry().MapKey(std::u16string(kKey) + u"\\Missing",
                                       FromUtf8(m_root) + u"/key/missing");
        return kKey;
    }
    std::optional<StoredValue> ReadRegistryValue(std::u16string_view key,
                                                 std::u16string_view name) override {
        auto value = linux_::LinuxRegistry().Read(key, name);
        if (!value)
            return std::nullopt;
        if (value->isDword)
            return StoredValue{StoredValue::Kind::Dword, {}, value->dword};
        return StoredValue{StoredValue::Kind::String, value->text, 0};
    }
    // Always reports that the window could not be brought to the front.
    bool BringToFront(std::uintptr_t) override { return false; }

    bool MakeLink(std::u16string_view link, std::string_view target) override {
        // PosixPath turns the core's path form into the real path before linking.
        return ::symlink(std::string(target).c_str(), linux_::PosixPath(link).c_str()) == 0;
    }
    std::optional<std::string> ReadLink(std::u16string_view link) override {
        std::error_code error;
        // Any read error, including the link being absent, gives nullopt.
        std::filesystem::path held = std::filesystem::read_symlink(linux_::PosixPath(link), error);
        if (error)
            return std::nullopt;
        return held.string();
    }

    std::optional<std::u16string> SystemForm(std::u16string_view path) override {
        // Only the separators change: ".../scratch\a.ini" becomes ".../scratch/a.ini".
        std::u16string out(path);
        std::replace(out.begin(), out.end(), u'\\', u'/');
        return out;
    }

private:
    static constexpr const char16_t* kKey = u"Software\\Orvane\\Contract";
    std::string m_root;
};

} // namespace

std::unique_ptr<Backend> MakeBackend() {
    return std::make_unique<LinuxBackend>();
}

} // namespace orv::contract
