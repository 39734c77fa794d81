// The host platform in the contract suite.
#include "backends/host/host_platform.h"
#include "contract_backend.h"

#include <filesystem>
#include <unistd.h>

namespace orv::contract {
namespace {

// Runs the contract cases against one in-process HostPlatform per backend, whose simulated files,
// registry, windows and clock stand in for the system ones.
class HostBackend final : public Backend {
public:
    // The folder is created on first use. The trailing backslash lets callers append file names
    // directly.
    std::u16string Scratch() override {
        if (!m_host.files->IsDirectory(kScratch))
            m_host.files->MakeDirectory(kScratch);
        return std::u16string(kScratch) + u"\\";
    }
    // Advances the host's simulated clock instead of waiting in real time.
    void RunFor(std::uint32_t ms) override { m_host.AdvanceBy(ms); }
    std::u16string MakeRegistryKey() override {
        m_host.registry.CreateKey(kKey);
        return kKey;
    }
    std::optional<StoredValue> ReadRegistryValue(std::u16string_view key,
                                                 std::u16string_view name) override {
        // A null result means the value was never written; otherwise it is repacked by kind, with
        // the unused field left empty or 0.
        const host::HostRegistry::Write* value = m_host.registry.Find(key, name);
        if (value == nullptr)
            return std::nullopt;
        if (value->isDword)
            return StoredValue{StoredValue::Kind::Dword, {}, value->dword};
        return StoredValue{StoredValue::Kind::String, value->text, 0};
    }

    bool BringToFront(std::uintptr_t wnd) override {
        // The host records the request and always reports success.
        m_host.windows.BringToFront(wnd);
        return true;
    }

    bool MakeLink(std::u16string_view link, std::string_view target) override {
        // A real symlink at the host path that the simulated file system maps the link name to;
        // the target text is passed through unchanged.
        return ::symlink(std::string(target).c_str(), m_host.files->HostPath(link).c_str()) == 0;
    }
    std::optional<std::string> ReadLink(std::u16string_view link) override {
        // The error_code overload turns any failure into nullopt instead of an exception.
        std::error_code error;
        std::filesystem::path held =
            std::filesystem::read_symlink(m_host.files->HostPath(link), error);
        if (error)
            return std::nullopt;
        return held.string();
    }

private:
    static constexpr const char16_t* kScratch = u"C:\\contract";
    static constexpr const char16_t* kKey = u"Software\\Orvane\\Contract";
    host::HostPlatform m_host;
};

} // namespace

std::unique_ptr<Backend> MakeBackend() {
    return std::make_unique<HostBackend>();
}

} // namespace orv::contract
