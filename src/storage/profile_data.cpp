/*
 * Builds and repairs the in-memory settings and profile records. ResetSettings zeroes everything
 * and then runs ValidateSettings, which brings each setting into range and hands Current to
 * ResetProfileDefaults for the active slot. With force, ResetProfileDefaults rebuilds a profile
 * from the slot's lighting row and preset; without it, it only repairs out-of-range lighting and
 * unnamed colour sets. ValidateProfile and ClearProfile make the same repair with fixed values and
 * lay down no preset.
 */
#include "storage/profile_data.h"

#include "base/wstr.h"

#include <cstring>
#include <string_view>

namespace orv {

namespace {

// The lighting a profile starts from when ResetProfileDefaults rebuilds or repairs it, one row per
// slot 0..5.
struct SlotLighting {
    std::uint8_t effect;
    std::uint8_t option;
    std::uint32_t color;
};

constexpr SlotLighting kSlotLighting[kSlotCount] = {
    {5, 1, 0xFFFFFF}, {6, 1, 0x0000FF}, {6, 0, 0xFF0000},
    {6, 1, 0x00FF00}, {6, 1, 0x00FFFF}, {6, 1, 0xFF00FF},
};

// Per-key colour presets, one palette code per key index; '-' leaves the key
// as it is. Slots 0 and 1 have none.
constexpr std::string_view kSlotPresets[kSlotCount] = {
    {},
    {},
    "0444440040"
    "0000000444"
    "4000000000"
    "0000000444"
    "4400000000"
    "0000000000"
    "0000000000"
    "0000044444"
    "4000000000"
    "0000000000"
    "000000111-"
    "-",
    "5555555555"
    "5555555666"
    "0665555555"
    "5555555666"
    "6655555655"
    "5555555555"
    "6666555555"
    "6555555666"
    "5555555555"
    "5555655555"
    "555555555-"
    "-",
    "8888787787"
    "7777777777"
    "7777777777"
    "7777777880"
    "8787777777"
    "7777777770"
    "0077777777"
    "7777777777"
    "7777877777"
    "7777877777"
    "777777777-"
    "-",
    "9900000000"
    "0009999AA9"
    "999999999A"
    "9999999AA0"
    "AAA999AA99"
    "9999999990"
    "00A9-9999A"
    "99999AAAA9"
    "9A99999999"
    "9099099909"
    "999999999-"
    "-",
};

// Checked at compile time: every non-empty preset has exactly kKeyCount codes, so ApplyPreset,
// which walks the whole preset, never indexes KeyColor past key 110.
constexpr bool PresetsCoverEveryKey() {
    for (std::string_view preset : kSlotPresets)
        if (!preset.empty() && preset.size() != kKeyCount)
            return false;
    return true;
}
static_assert(PresetsCoverEveryKey());

// The colour of a palette code; false for '-' (key left unchanged).
bool PaletteColor(char code, std::uint32_t& color) {
    // Any code not listed here returns false and leaves color unset, not only '-'. Callers write
    // the colour only on true.
    switch (code) {
    case '0':
        color = 0xFFFFFF;
        return true;
    case '1':
        color = 0x0000FF;
        return true;
    case '4':
        color = 0x00FF00;
        return true;
    case '5':
        color = 0x00D7FF;
        return true;
    case '6':
        color = 0xEEE471;
        return true;
    case '7':
        color = 0x34FF00;
        return true;
    case '8':
        color = 0x19668D;
        return true;
    case '9':
        color = 0x0066FF;
        return true;
    case 'A':
        color = 0xFFDD00;
        return true;
    default:
        return false;
    }
}

// Nothing changes for a slot outside 0..5 or one with an empty preset. Keys marked '-' keep what
// the set held, which after ResetColorSet is zero.
void ApplyPreset(LIGHT_DATA& set, int slot) {
    if (slot < 0 || slot >= kSlotCount)
        return;
    std::string_view preset = kSlotPresets[slot];
    for (std::size_t key = 0; key < preset.size(); ++key) {
        std::uint32_t color;
        if (PaletteColor(preset[key], color))
            set.KeyColor[key] = color;
    }
}

// Index 0 is named DEFAULT and every other index NEW, so a reset set is no longer Unnamed and
// later repairs leave it alone.
void ResetColorSet(LIGHT_DATA& set, int index) {
    std::memset(set.LightName, 0, sizeof set.LightName);
    CopyToField(set.LightName, index == 0 ? u"DEFAULT" : u"NEW");
    std::memset(set.KeyColor, 0, sizeof set.KeyColor);
}

bool Unnamed(const LIGHT_DATA& set) {
    return set.LightName[0] == 0;
}

} // namespace

void SetFieldText(char16_t* field, std::size_t cap, std::u16string_view text) {
    if (cap == 0)
        return;
    // Example: cap 4 and a five-unit text give n = 3. If text[2] is a high surrogate, the pair is
    // not split and n drops to 2.
    std::size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    std::memset(field, 0, cap * sizeof(char16_t));
    std::memcpy(field, text.data(), n * sizeof(char16_t));
}

void ResetProfileDefaults(PROFILE_DATA& profile, bool force, int slot) {
    // A slot outside 0..5 takes row 0 here, while ApplyPreset below lays down nothing for it.
    const SlotLighting& lighting = kSlotLighting[slot >= 0 && slot < kSlotCount ? slot : 0];
    // With force the whole record is zeroed, buttons and links included, and each lighting field
    // below is then taken from the slot row.
    if (force)
        std::memset(&profile, 0, sizeof profile);
    LIGHT_INFO& light = profile.Light;
    if (force || !kLightingLimits.effect.Holds(light.Effect))
        light.Effect = lighting.effect;
    if (force || !kLightingLimits.option.Holds(light.EffectOption))
        light.EffectOption = lighting.option;
    if (force || !kLightingLimits.level.Holds(light.EffectLevel))
        light.EffectLevel = 5;
    if (force || light.EffectParam > 5)
        light.EffectParam = 0;
    if (force || light.Color > 0xFFFFFF)
        light.Color = lighting.color;
    // The preset belongs to colour set 0 and is only laid down when that set
    // is rebuilt; a set the user has named keeps its own colours.
    for (int s = 0; s < kColorSetCount; ++s) {
        // Without force, only sets whose name is empty are rebuilt. With force all five are, and
        // set 0 then receives the slot's preset.
        if (force || Unnamed(profile.Colors[s])) {
            ResetColorSet(profile.Colors[s], s);
            if (s == 0)
                ApplyPreset(profile.Colors[0], slot);
        }
    }
}

void ValidateProfile(SETTING_INFO& settings) {
    // Unlike ResetProfileDefaults, the defaults here are the same for every slot, and no preset is
    // applied to a rebuilt set.
    LIGHT_INFO& light = settings.Current.Light;
    if (!kLightingLimits.effect.Holds(light.Effect))
        light.Effect = 5;
    if (!kLightingLimits.option.Holds(light.EffectOption))
        light.EffectOption = 1;
    if (!kLightingLimits.level.Holds(light.EffectLevel))
        light.EffectLevel = 5;
    if (light.EffectParam > 5)
        light.EffectParam = 0;
    if (light.Color > 0xFFFFFF)
        light.Color = 0xFFFFFF;
    for (int s = 0; s < kColorSetCount; ++s)
        if (Unnamed(settings.Current.Colors[s]))
            ResetColorSet(settings.Current.Colors[s], s);
}

void ClearProfile(SETTING_INFO& settings) {
    // After the zeroing, Effect, EffectOption, EffectParam and Color are 0 and pass the checks.
    // Only EffectLevel becomes 5, and the colour sets get their names.
    std::memset(&settings.Current, 0, sizeof settings.Current);
    ValidateProfile(settings);
}

void ValidateSettings(SETTING_INFO& settings) {
    if (settings.Profile > 5)
        settings.Profile = 1;
    if (settings.Language < 101 || settings.Language > 107)
        settings.Language = 101;
    if (settings.UI_Autorun < 0 || settings.UI_Autorun > 1)
        settings.UI_Autorun = 1;
    if (settings.OSD_Color > 2)
        settings.OSD_Color = 0;
    if (settings.OSD_Profile < 0 || settings.OSD_Profile > 1)
        settings.OSD_Profile = 1;
    if (settings.OSD_Effect < 0 || settings.OSD_Effect > 1)
        settings.OSD_Effect = 1;
    if (settings.PollingRate > 3)
        settings.PollingRate = 3;
    if (settings.KeyMode > 1)
        settings.KeyMode = 0;
    if (settings.SyncMode > 1)
        settings.SyncMode = 0;
    // This runs last, so Current is repaired for the slot that Profile holds after it was brought
    // into range.
    ResetProfileDefaults(settings.Current, false, settings.Profile);
}

void ResetSettings(SETTING_INFO& settings) {
    // Zero passes most checks, so the reset state is Profile 0, Language 101, the other settings
    // 0, and Current repaired for slot 0, which has no preset.
    std::memset(&settings, 0, sizeof settings);
    ValidateSettings(settings);
    for (int i = 0; i < kSlotCount; ++i) {
        settings.ProfileList[i].ProfileID = i;
        CopyToField(settings.ProfileList[i].ProfileName, FormatW(u"Profile %d", i));
    }
}

} // namespace orv
