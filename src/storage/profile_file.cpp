/*
 * Maps a PROFILE_DATA record onto one .ini file per profile, all in the group kProfileGroup. The
 * group holds the name key, five LinkExe strings, the lighting, five colour sets and the 111
 * buttons in twelve struct-encoded parts. The local ReadProfile and SaveProfileFile walk the same
 * keys with the same sizes and offsets. LoadProfileFile and SaveLightingChange hold the data
 * folder's lock around their writes. ProfileFileFault and CheckProfileValues only inspect a file's
 * raw bytes.
 */
#include "storage/profile_file.h"

#include "base/wstr.h"
#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/paths.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace orv {

namespace {

// Written into the group on every load and save, holding the name the file was opened under.
constexpr char16_t kNameKey[] = u"CurrentProfileName";
constexpr int kButtonsPerPart = 10;
// Example: 11 parts of 10 keys cover keys 0..109, and part index 11 holds key 110 alone.
constexpr int kButtonParts = 12; // eleven parts of ten keys, then key 110 alone

// Twelve fixed names rather than a format: the configuration program knows
// them by these spellings.
constexpr const char16_t* kButtonPartKeys[kButtonParts] = {
    u"BUTTON_INFO_PART1", u"BUTTON_INFO_PART2",  u"BUTTON_INFO_PART3",  u"BUTTON_INFO_PART4",
    u"BUTTON_INFO_PART5", u"BUTTON_INFO_PART6",  u"BUTTON_INFO_PART7",  u"BUTTON_INFO_PART8",
    u"BUTTON_INFO_PART9", u"BUTTON_INFO_PART10", u"BUTTON_INFO_PART11", u"BUTTON_INFO_PART12",
};

// Keys in a part are min(10, 111 - 10 * part): 10 for parts 0..10 and 1 for part 11. The byte
// counts given to the struct calls therefore never run past Buttons.
std::size_t ButtonPartCount(int part) {
    int first = part * kButtonsPerPart;
    return static_cast<std::size_t>(std::min(kButtonsPerPart, kKeyCount - first));
}

std::u16string LinkKey(int i) {
    return FormatW(u"LinkExe%d", i);
}
std::u16string ColorSetKey(int i) {
    return FormatW(u"LIGHT_DATA_%d", i);
}

// The table is zeroed first. A missing link reads as the empty default, so its row stays empty,
// and SetFieldText cuts longer paths.
void ReadLinks(CIniSession& ini, LINK_EXE_TABLE& links) {
    std::memset(links, 0, sizeof links);
    for (int i = 0; i < kLinkExeCount; ++i)
        SetFieldText(links[i], ini.ReadString(kProfileGroup, LinkKey(i), u""));
}

void ReadProfile(CIniSession& ini, PROFILE_DATA& profile) {
    ReadLinks(ini, profile.LinkExe);
    // Only these four lighting bytes are cleared before the read. Color, the reserved bytes, the
    // colour sets and the buttons keep what the record held wherever ReadStruct does not fill
    // them.
    profile.Light.Effect = 0;
    profile.Light.EffectOption = 0;
    profile.Light.EffectLevel = 0;
    profile.Light.EffectParam = 0;
    ini.ReadStruct(kProfileGroup, u"LIGHT_INFO", &profile.Light, sizeof profile.Light);
    for (int i = 0; i < kColorSetCount; ++i)
        ini.ReadStruct(kProfileGroup, ColorSetKey(i), &profile.Colors[i], sizeof profile.Colors[i]);
    for (int part = 0; part < kButtonParts; ++part)
        ini.ReadStruct(kProfileGroup, kButtonPartKeys[part],
                       &profile.Buttons[static_cast<std::size_t>(part) * kButtonsPerPart],
                       ButtonPartCount(part) * sizeof(BUTTON_INFO));
}

} // namespace

std::u16string ProfileFilePath(std::u16string_view name, std::u16string_view folder) {
    std::u16string path = folder.empty() ? std::u16string(FieldText(g_szDataDir)) + u"Profiles\\"
                                         : std::u16string(folder);
    path += name;
    path += u".ini";
    return path;
}

void LoadProfileFile(std::u16string_view name, PROFILE_DATA& profile, std::u16string_view folder) {
    // The lock covers writing the name key and committing it, so the name is in the file before
    // the record is read from it.
    CDataFolderLock lock;
    CIniSession ini{CIniFile(ProfileFilePath(name, folder))};
    ini.WriteString(kProfileGroup, kNameKey, name);
    ini.Commit();
    ReadProfile(ini, profile);
}

void ReadProfileFile(std::u16string_view name, PROFILE_DATA& profile, std::u16string_view folder) {
    // Unlike LoadProfileFile, this takes no lock and writes nothing.
    CIniSession ini{CIniFile(ProfileFilePath(name, folder))};
    ReadProfile(ini, profile);
}

bool SaveProfileFile(std::u16string_view name, const PROFILE_DATA& profile,
                     std::u16string_view folder) {
    // Takes no lock of its own; EditSlotProfile holds it around this call. The result is that of
    // the single Commit at the end.
    CIniSession ini{CIniFile(ProfileFilePath(name, folder))};
    ini.WriteString(kProfileGroup, kNameKey, name);
    for (int i = 0; i < kLinkExeCount; ++i)
        ini.WriteString(kProfileGroup, LinkKey(i), FieldText(profile.LinkExe[i]));
    ini.WriteStruct(kProfileGroup, u"LIGHT_INFO", &profile.Light, sizeof profile.Light);
    for (int i = 0; i < kColorSetCount; ++i)
        ini.WriteStruct(kProfileGroup, ColorSetKey(i), &profile.Colors[i],
                        sizeof profile.Colors[i]);
    for (int part = 0; part < kButtonParts; ++part)
        ini.WriteStruct(kProfileGroup, kButtonPartKeys[part],
                        &profile.Buttons[static_cast<std::size_t>(part) * kButtonsPerPart],
                        ButtonPartCount(part) * sizeof(BUTTON_INFO));
    return ini.Commit();
}

bool ProfileNameHasFile(std::u16string_view name, std::u16string_view folder) {
    for (char16_t c : name) {
        if (c < 0x20 || std::u16string_view(u"?*|<>\"\\/").find(c) != std::u16string_view::npos)
            return false;
    }
    return ProfileFilePath(name, folder).size() <= kMaxIniPath;
}

bool SaveLightingChange(std::u16string_view name, const PROFILE_DATA& current, LightingPart part,
                        LIGHT_INFO& light) {
    // The lock is held from the existence check to the commit, so an editor's save under the same
    // lock lands wholly before or wholly after this merge.
    CDataFolderLock lock;
    light = current.Light;
    // Nothing on disk to keep: the profile is written whole, as a new file.
    if (!Files().Exists(ProfileFilePath(name)))
        return SaveProfileFile(name, current);
    // Only the chosen lighting field comes from current. The file's other lighting values and
    // every other key stay as on disk, and light receives the merged values.
    CIniSession ini{CIniFile(ProfileFilePath(name))};
    // A lighting value missing or malformed in the file is the one known here.
    ini.ReadStruct(kProfileGroup, u"LIGHT_INFO", &light, sizeof light);
    switch (part) {
    case LightingPart::Effect:
        light.Effect = current.Light.Effect;
        break;
    case LightingPart::Option:
        light.EffectOption = current.Light.EffectOption;
        break;
    case LightingPart::Level:
        light.EffectLevel = current.Light.EffectLevel;
        break;
    }
    ini.WriteStruct(kProfileGroup, u"LIGHT_INFO", &light, sizeof light);
    return ini.Commit();
}

std::u16string ProfileFileFault(std::string_view bytes) {
    // Values decode into a scratch record only to test them. Checks stop at the first fault, in
    // the order group, LIGHT_INFO, colour sets, button parts, and the links are not checked.
    const ini::Document doc = ini::Document::Parse(bytes);
    auto record = std::make_unique<PROFILE_DATA>();
    auto check = [&](std::u16string_view key, void* data, std::size_t size) -> std::u16string {
        auto value = doc.Find(kProfileGroup, key);
        if (!value)
            return std::u16string(key) + u" is missing";
        if (!ini::DecodeStruct(*value, data, size))
            return std::u16string(key) + u" is malformed";
        return {};
    };
    bool group = false;
    // The group counts as present only through a key it holds, its section name matched without
    // regard to case.
    for (const auto& [section, key] : doc.Keys())
        group = group || EqualsNoCase(section, kProfileGroup);
    if (!group)
        return u"it has no section GROUP";
    std::u16string fault = check(u"LIGHT_INFO", &record->Light, sizeof record->Light);
    for (int i = 0; i < kColorSetCount && fault.empty(); ++i)
        fault = check(ColorSetKey(i), &record->Colors[i], sizeof record->Colors[i]);
    for (int part = 0; part < kButtonParts && fault.empty(); ++part)
        fault = check(kButtonPartKeys[part],
                      &record->Buttons[static_cast<std::size_t>(part) * kButtonsPerPart],
                      ButtonPartCount(part) * sizeof(BUTTON_INFO));
    return fault;
}

std::vector<ProfileValueCheck> CheckProfileValues(std::string_view bytes) {
    using State = ProfileValueCheck::State;
    const ini::Document doc = ini::Document::Parse(bytes);
    std::vector<ProfileValueCheck> out;
    // Unlike ProfileFileFault, nothing is decoded and every key gets an entry: 1 + 5 + 12 = 18
    // results in a fixed order, each Missing unless the key is found.
    auto check = [&](std::u16string key, std::size_t size) {
        State state = State::Missing;
        if (auto value = doc.Find(kProfileGroup, key)) {
            switch (ini::CheckStruct(*value, size)) {
            case ini::StructState::Whole:
                state = State::Whole;
                break;
            case ini::StructState::WrongLength:
                state = State::WrongLength;
                break;
            case ini::StructState::NotHex:
                state = State::NotHex;
                break;
            case ini::StructState::WrongSum:
                state = State::WrongSum;
                break;
            }
        }
        out.push_back({std::move(key), state});
    };
    check(u"LIGHT_INFO", sizeof(LIGHT_INFO));
    for (int i = 0; i < kColorSetCount; ++i)
        check(ColorSetKey(i), sizeof(LIGHT_DATA));
    for (int part = 0; part < kButtonParts; ++part)
        check(kButtonPartKeys[part], ButtonPartCount(part) * sizeof(BUTTON_INFO));
    return out;
}

// Reads only the links, without the lock, into a zeroed table.
void LoadLinkTable(std::u16string_view name, std::u16string_view folder, LINK_EXE_TABLE& links) {
    CIniSession ini{CIniFile(ProfileFilePath(name, folder))};
    ReadLinks(ini, links);
}

} // namespace orv
