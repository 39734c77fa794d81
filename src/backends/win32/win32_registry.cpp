// Windows backend of the user's registry.
#include "backends/win32/win32_backends.h"

#include "backends/win32/wide.h"

#include <windows.h>

#include <string>

namespace orv::win32 {

namespace {

class Win32UserRegistry final : public IRegistry {
public:
    bool SetString(std::u16string_view keyPath, std::u16string_view name,
                   std::u16string_view value) override {
        std::wstring text = W(value);
        // The stored length counts the terminating zero.
        return SetValue(keyPath, name, REG_SZ, text.c_str(),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    bool SetDword(std::u16string_view keyPath, std::u16string_view name,
                  std::uint32_t value) override {
        DWORD dword = value;
        // The DWORD is stored as its 4 raw bytes.
        return SetValue(keyPath, name, REG_DWORD, &dword, sizeof dword);
    }

private:
    static bool SetValue(std::u16string_view keyPath, std::u16string_view name, DWORD type,
                         const void* data, DWORD size) {
        HKEY key;
        // The key is only opened under the current user, never created, so a missing key makes
        // every set return false.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, W(keyPath).c_str(), 0, KEY_READ | KEY_WRITE, &key) !=
            ERROR_SUCCESS)
            return false;
        LSTATUS status =
            RegSetValueExW(key, W(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
        // The key is closed whether or not the set succeeded. Only the set's status decides the
        // result.
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }
};

} // namespace

IRegistry& Win32Registry() {
    static Win32UserRegistry registry;
    return registry;
}

} // namespace orv::win32
