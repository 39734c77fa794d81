/*
 * Keeps values under keys whose path and value name are looked up through FoldedCopy, while each
 * Write keeps the spelling it was given. A write to a key CreateKey has not made fails and is not
 * recorded. A successful write replaces the value stored under the same folded name and is
 * appended to writes.
 */
#include "backends/host/host_registry.h"

#include "base/wstr.h"

namespace orv::host {

bool HostRegistry::SetString(std::u16string_view keyPath, std::u16string_view name,
                             std::u16string_view value) {
    auto key = m_keys.find(FoldedCopy(keyPath));
    if (key == m_keys.end())
        return false;
    // For a string write the DWORD field is 0.
    Write write{std::u16string(keyPath), std::u16string(name), false, std::u16string(value), 0};
    // Replacing the entry makes Find return the latest write of this name.
    key->second[FoldedCopy(name)] = write;
    writes.push_back(write);
    return true;
}

bool HostRegistry::SetDword(std::u16string_view keyPath, std::u16string_view name,
                            std::uint32_t value) {
    auto key = m_keys.find(FoldedCopy(keyPath));
    if (key == m_keys.end())
        return false;
    // For a DWORD write the text is empty.
    Write write{std::u16string(keyPath), std::u16string(name), true, {}, value};
    key->second[FoldedCopy(name)] = write;
    writes.push_back(write);
    return true;
}

void HostRegistry::CreateKey(std::u16string_view keyPath) {
    // operator[] adds an empty value table; for a key that already exists it keeps its values.
    m_keys[FoldedCopy(keyPath)];
}

bool HostRegistry::KeyExists(std::u16string_view keyPath) const {
    return m_keys.count(FoldedCopy(keyPath)) != 0;
}

const HostRegistry::Write* HostRegistry::Find(std::u16string_view keyPath,
                                              std::u16string_view name) const {
    auto key = m_keys.find(FoldedCopy(keyPath));
    if (key == m_keys.end())
        return nullptr;
    auto value = key->second.find(FoldedCopy(name));
    // The pointer refers to the stored entry, so a later write of the same name changes what it
    // shows.
    return value == key->second.end() ? nullptr : &value->second;
}

} // namespace orv::host
