// `orvctl profile ...` and `orvctl keys`: every word is checked first, then
// the slot's profile is read, changed and saved through the service's own
// storage code, so the files stay as the configuration program reads them,
// and the running service is asked to take the edit up.
#include "profile_verbs.h"

#include "base/wstr.h"
#include "ctl_args.h"
#include "device/key_names.h"
#include "i18n/translate.h"
#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/profile_edit.h"
#include "storage/profile_file.h"
#include "storage/profile_list.h"

#include <cstring>
#include <functional>

namespace orv::ctl {

namespace {

// The function code that starts the key's LaunchPath.
constexpr std::int32_t kLaunchFunction = 223;
// The upper bound for `assign ... function CODE`. The lower bound is 1, so code 0 cannot be given.
constexpr int kMaxFunctionCode = 65535;
// A profile file is some 630 KB; anything far larger is not one.
constexpr std::size_t kMaxImportBytes = 16u << 20;

// One row of the verb table. The name is matched exactly against the first argument, form follows
// "orvctl profile " in the verb's --help line, and about is the translatable text printed under
// it.
struct VerbHelp {
    const char* name;
    const char* form;
    const char* about;
};

// Row order is the order of names listed for an unknown verb. Run dispatches on the name, so a new
// row also needs a branch there; without one it falls through to Import.
constexpr VerbHelp kVerbs[] = {
    {"list", "list", N_("the six slots and the profile each shows")},
    {"show", "show N", N_("a slot's lighting, colour sets, key assignments and linked programs")},
    {"set-lighting", "set-lighting N [--effect E] [--option O] [--level L] [--color RRGGBB]",
     N_("the lighting: effect 0..20, option 0..2, level 1..5, colour")},
    {"set-key-color", "set-key-color N KEY|--all RRGGBB [--set S]",
     N_("one key's colour, or every key's, in colour set S 0..4 (default 0)")},
    {"assign", "assign N KEY default|disable|launch PATH|function CODE",
     N_("what a key does: its own key, nothing, start a program, or function CODE 1..65535")},
    {"link", "link N PATH", N_("switch to the slot when the program PATH comes to the front")},
    {"unlink", "unlink N PATH", N_("remove a linked program")},
    {"rename", "rename N NAME", N_("give the slot's profile another name (also its file's)")},
    {"export", "export N FILE [--force]",
     N_("copy the slot's profile file, byte for byte, to FILE, which must not exist (--force\n"
        "  replaces a file, or writes through a symbolic link into the file it links to) and\n"
        "  must lie outside the data folder")},
    {"import", "import N FILE",
     N_("make FILE, a regular file holding a profile, the slot's profile")},
};

/* TRANSLATORS: the commands, options and upper-case placeholders stay as they are. */
constexpr char kUsage[] =
    N_("usage: orvctl profile VERB ...\n"
       "  list                        the six slots and the profile each shows\n"
       "  show N                      lighting, colour sets, key assignments, linked programs\n"
       "  set-lighting N [--effect E] [--option O] [--level L] [--color RRGGBB]\n"
       "  set-key-color N KEY|--all RRGGBB [--set S]\n"
       "  assign N KEY default|disable|launch PATH|function CODE\n"
       "  link N PATH | unlink N PATH\n"
       "  rename N NAME\n"
       "  export N FILE [--force] | import N FILE\n"
       "N is a slot 0..5, KEY a key name (orvctl keys), E 0..20, O 0..2, L 1..5, S a colour\n"
       "set 0..4, colours RRGGBB. An edit of the service's current slot is taken up at once;\n"
       "--upload on an edit of the current slot also writes it to the keyboard.\n"
       "`orvctl profile VERB --help` tells more. Exit codes: 0 done, 1 failed, 2 a wrong\n"
       "argument (nothing written), 3 no service runs (for --upload).\n");

// Exact, case-sensitive search. nullptr makes RunProfileVerb print the unknown-verb line with exit
// code kExitBadInput.
const VerbHelp* FindVerb(const std::string& name) {
    for (const VerbHelp& verb : kVerbs)
        if (name == verb.name)
            return &verb;
    return nullptr;
}

std::string Utf8(std::u16string_view text) {
    return ToUtf8(text);
}

std::string KeyName(int key) {
    return Utf8(g_KeyNames[key]);
}

// A negative index from FindKeyByName becomes BadInput, which Run reports with kExitBadInput
// before anything is written.
int KeyArg(const std::string& text) {
    const int key = FindKeyByName(FromUtf8(text));
    if (key < 0)
        throw BadInput{
            i18n::Format(_("unknown key '%1' (`orvctl keys` lists the 111 key names)"), {text})};
    return key;
}

// TextArg converts the word first. The length limit counts UTF-16 units of that result, and both
// an empty and an overlong path are refused as bad input.
std::u16string PathArg(const std::string& text, const char* what, std::size_t maxChars) {
    std::u16string path = TextArg(text, what);
    if (path.empty())
        throw BadInput{i18n::Format(_("%1 is empty"), {_(what)})};
    if (path.size() > maxChars)
        throw BadInput{i18n::Format(_("%1 is longer than %2 characters"),
                                    {_(what), std::to_string(maxChars)})};
    return path;
}

// Linked programs are INI text values, which lose blanks around them and a
// pair of quotes when read.
std::u16string LinkPathArg(const std::string& text) {
    std::u16string path = PathArg(text, N_("the program path"), kTextChars - 1);
    // A path that StripQuotes would change, such as "\"a.exe\"", or one with an outer blank or
    // tab, would not read back from the INI file as written, so it is refused.
    if (ini::StripQuotes(path) != path || path.front() == u' ' || path.back() == u' ' ||
        path.front() == u'\t' || path.back() == u'\t')
        throw BadInput{_("the program path cannot start or end with a blank or be in quotes")};
    return path;
}

// ": <the system's text>" for a failed step's code; empty when there is none.
std::string Because(std::uint32_t code) {
    // Code 0 means no failure code was recorded, and the caller appends nothing.
    if (code == 0)
        return {};
    std::string text = Utf8(Kernel().SystemErrorText(code));
    // Trailing line breaks, blanks and periods are cut so the text can sit mid-sentence: "Some
    // reason.\r\n" becomes ": Some reason". If nothing is left, the number is given instead, as "
    // (system error 5)".
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? i18n::Format(_(" (system error %1)"), {std::to_string(code)})
                        : ": " + text;
}

// Whether `path` is `folder` or lies below it, as the file services match
// names: without regard to case.
bool InsideFolder(std::u16string_view path, std::u16string_view folder) {
    // Trailing separators are dropped, but a one-character folder such as "/" keeps its own, so
    // the last test still accepts anything below a root. For "C:\Data\", the folder becomes
    // "C:\Data": "C:\Data\x" matches and "C:\Database" does not.
    while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\'))
        folder.remove_suffix(1);
    if (path.size() < folder.size() || !EqualsNoCase(path.substr(0, folder.size()), folder))
        return false;
    return path.size() == folder.size() || path[folder.size()] == u'/' ||
           path[folder.size()] == u'\\' || folder.back() == u'/' || folder.back() == u'\\';
}

std::string Describe(const BUTTON_INFO& key) {
    // An empty result marks a built-in assignment, which Show leaves out and counts as default.
    // Function kLaunchFunction is shown as launch with its path. An unknown kind prints its raw
    // number together with the function code.
    switch (key.AssignKind) {
    case kAssignBuiltIn:
        return {};
    case kAssignDisabled:
        return "disabled";
    case kAssignFunction:
        if (key.FunctionCode == kLaunchFunction)
            return "launch " + Utf8(FieldText(key.LaunchPath));
        return "function " + std::to_string(key.FunctionCode);
    default:
        return "kind " + std::to_string(key.AssignKind) + " function " +
               std::to_string(key.FunctionCode);
    }
}

// Who is affected by an edit: the slot the service shows, or the service
// whichever slot it shows (it keeps every slot's names and linked programs).
enum class Reach { CurrentSlot, AnySlot };

// Each instance serves one verb. Run fills m_verb and m_dataDir, then a verb method parses its
// words and throws BadInput for any wrong one before anything is written. Edits go through Edit,
// or through their own write with CheckService before it and TellService after it.
class ProfileVerbs {
public:
    ProfileVerbs(IServiceHooks& service, INativeFiles& native, std::ostream& out, std::ostream& err)
        : m_service(service), m_native(native), m_out(out), m_err(err) {}

    int Run(const VerbHelp& verb, const std::vector<std::string>& args);

private:
    int List(const std::vector<std::string>& args);
    int Show(const std::vector<std::string>& args);
    int SetLighting(const std::vector<std::string>& args);
    int SetKeyColor(const std::vector<std::string>& args);
    int Assign(const std::vector<std::string>& args);
    int Link(const std::vector<std::string>& args, bool add);
    int Rename(const std::vector<std::string>& args);
    int Export(const std::vector<std::string>& args);
    int Import(const std::vector<std::string>& args);

    using Change = std::function<void(PROFILE_DATA&)>;
    int Edit(int slot, bool upload, Reach reach, const Change& change);
    // Nonzero (and the line said) when the edit may not go ahead.
    int CheckService(int slot, bool upload);
    int TellService(int slot, bool upload, Reach reach);
    // The line carries the verb name. Returning kExitFailed lets callers return its result
    // directly.
    int Failed(const std::string& line) {
        m_err << "orvctl profile " << m_verb << ": " << line << '\n';
        return kExitFailed;
    }
    std::u16string ProfilesFolder() const { return m_dataDir + u"Profiles"; }
    // A path as this system names it, for a line.
    std::string Shown(std::u16string_view path) { return Utf8(m_native.Shown(path)); }
    // The reason a write into `folder` failed, for a line.
    std::string WriteFault(std::u16string_view folder) {
        // An empty reason becomes an explicit note, so the failure line never ends without one.
        std::string why = Because(m_native.WriteRefusal(folder));
        return why.empty() ? _(" (the system gave no reason)") : why;
    }
    int MissingFolder(std::u16string_view folder, const char* what) {
        std::uint32_t error = 0;
        // Only the error code of this lookup is used, to say why the folder is missing; the kind
        // it returns is ignored.
        m_native.Kind(folder, true, error);
        /* TRANSLATORS: %1 is "data folder" or "profile folder", %2 its path, %3 the
           system's reason (": ..."), or nothing. */
        return Failed(
            i18n::Format(_("there is no %1 %2%3 (the service makes it when it first starts)"),
                         {_(what), Shown(folder), Because(error)}));
    }

    IServiceHooks& m_service;
    INativeFiles& m_native;
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_verb;
    std::u16string m_dataDir;
    int m_current = -1; // the service's slot, read once per verb
};

// Every verb, list and show included, needs the data folder to exist as a directory. A BadInput
// thrown by any verb is printed here with the verb name and mapped to kExitBadInput.
int ProfileVerbs::Run(const VerbHelp& verb, const std::vector<std::string>& args) {
    m_verb = verb.name;
    try {
        if (!FindDataFolder(m_dataDir) || !Files().IsDirectory(m_dataDir))
            return MissingFolder(m_dataDir, N_("data folder"));
        const std::string name = verb.name;
        if (name == "list")
            return List(args);
        if (name == "show")
            return Show(args);
        if (name == "set-lighting")
            return SetLighting(args);
        if (name == "set-key-color")
            return SetKeyColor(args);
        if (name == "assign")
            return Assign(args);
        if (name == "link" || name == "unlink")
            return Link(args, name == "link");
        if (name == "rename")
            return Rename(args);
        if (name == "export")
            return Export(args);
        // Only names from kVerbs reach Run, so anything left after the other branches is import.
        return Import(args);
    } catch (const BadInput& bad) {
        m_err << "orvctl profile " << m_verb << ": " << bad.line << '\n';
        return kExitBadInput;
    }
}

int ProfileVerbs::List(const std::vector<std::string>& args) {
    VerbArgs a = SplitArgs(args, 1, {}, {});
    ExpectWords(a, 0, "no arguments: list");
    // A negative result, meaning no service runs, marks no slot as current.
    m_current = m_service.CurrentSlot();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SlotProfile profile = ReadSlotProfile(slot);
        m_out << "slot " << slot << ": " << Utf8(profile.name);
        if (slot == m_current)
            m_out << "  (current)";
        // ReadSlotProfile always yields a name, so every slot is listed even when its profile file
        // is absent.
        if (!Files().Exists(ProfileFilePath(profile.name)))
            m_out << "  (no file)";
        m_out << '\n';
    }
    return kExitOk;
}

int ProfileVerbs::Show(const std::vector<std::string>& args) {
    VerbArgs a = SplitArgs(args, 1, {}, {});
    ExpectWords(a, 1, "show N");
    const int slot = SlotArg(a.words[0]);
    SlotProfile slotProfile = ReadSlotProfile(slot);
    const std::u16string path = ProfileFilePath(slotProfile.name);
    // ReadProfile starts from a cleared record, so a slot whose file is missing still prints the
    // cleared values, with "(missing)" on the file line.
    auto profile = ReadProfile(slotProfile.name);

    m_out << "slot " << slot << ": " << Utf8(slotProfile.name) << '\n';
    m_out << "file: " << Shown(path) << (Files().Exists(path) ? "" : "  (missing)") << '\n';
    const LIGHT_INFO& light = profile->Light;
    m_out << "lighting: effect " << int(light.Effect) << " option " << int(light.EffectOption)
          << " level " << int(light.EffectLevel) << " color " << ColorText(light.Color) << '\n';
    for (int s = 0; s < kColorSetCount; ++s) {
        const LIGHT_DATA& set = profile->Colors[s];
        // One line per colour set, holding every key as NAME=colour.
        m_out << "color set " << s << " \"" << Utf8(FieldText(set.LightName)) << "\":";
        for (int key = 0; key < kKeyCount; ++key)
            m_out << ' ' << KeyName(key) << '=' << ColorText(set.KeyColor[key]);
        m_out << '\n';
    }
    int assigned = 0;
    for (int key = 0; key < kKeyCount; ++key) {
        std::string what = Describe(profile->Buttons[key]);
        if (what.empty())
            continue;
        ++assigned;
        m_out << "key " << KeyName(key) << ": " << what << '\n';
    }
    if (assigned == 0)
        m_out << "keys: all default\n";
    for (int i = 0; i < kLinkExeCount; ++i) {
        // Empty fields are skipped but keep their index, so the numbers printed are field
        // positions, not a running count.
        std::u16string_view link = FieldText(profile->LinkExe[i]);
        if (!link.empty())
            m_out << "link " << i << ": " << Utf8(link) << '\n';
    }
    return kExitOk;
}

int ProfileVerbs::SetLighting(const std::vector<std::string>& args) {
    VerbArgs a = SplitArgs(args, 1, {"--effect", "--option", "--level", "--color"}, {"--upload"});
    ExpectWords(a, 1, "set-lighting N [--effect E] [--option O] [--level L] [--color RRGGBB]");
    const int slot = SlotArg(a.words[0]);
    // With no value option given, the verb is refused before any range check.
    if (a.options.empty())
        throw BadInput{_("nothing to set: give --effect, --option, --level or --color")};
    auto number = [&](const char* option, const char* what, LightingRange range) {
        auto it = a.options.find(option);
        // -1 stands for an option that was not given; the change below then leaves that field as
        // it is.
        return it == a.options.end() ? -1 : NumberArg(it->second, what, range.lo, range.hi);
    };
    const int effect = number("--effect", N_("effect"), kLightingLimits.effect);
    const int option = number("--option", N_("option"), kLightingLimits.option);
    const int level = number("--level", N_("level"), kLightingLimits.level);
    const bool hasColor = a.options.count("--color") != 0;
    // Every value is parsed before Edit is called, so any wrong value stops the verb with nothing
    // written.
    const std::uint32_t color = hasColor ? ColorArg(a.options["--color"]) : 0;
    // Edit calls this change twice, first on a profile it discards and then inside the save. It
    // must therefore depend only on the captured values and give the same result both times.
    return Edit(slot, a.Has("--upload"), Reach::CurrentSlot, [&](PROFILE_DATA& profile) {
        LIGHT_INFO& light = profile.Light;
        if (effect >= 0)
            light.Effect = static_cast<std::uint8_t>(effect);
        if (option >= 0)
            light.EffectOption = static_cast<std::uint8_t>(option);
        if (level >= 0)
            light.EffectLevel = static_cast<std::uint8_t>(level);
        if (hasColor)
            light.Color = color;
    });
}

int ProfileVerbs::SetKeyColor(const std::vector<std::string>& args) {
    VerbArgs a = SplitArgs(args, 1, {"--set"}, {"--all", "--upload"});
    const bool all = a.Has("--all");
    // With --all the words are N and the colour; otherwise they are N, KEY and the colour. Either
    // way a.words.back() is the colour.
    ExpectWords(a, all ? 2 : 3,
                all ? "set-key-color N --all RRGGBB [--set S]"
                    : "set-key-color N KEY RRGGBB [--set S]");
    const int slot = SlotArg(a.words[0]);
    const int key = all ? -1 : KeyArg(a.words[1]);
    const std::uint32_t color = ColorArg(a.words.back());
    // Without --set the change goes to colour set 0.
    const int set = a.Has("--set") ? NumberArg(a.options["--set"], N_("colour set"), 0, 4) : 0;
    return Edit(slot, a.Has("--upload"), Reach::CurrentSlot, [&](PROFILE_DATA& profile) {
        std::uint32_t(&colors)[kKeyCount] = profile.Colors[set].KeyColor;
        for (int k = 0; k < kKeyCount; ++k)
            if (all || k == key)
                colors[k] = color;
    });
}

int ProfileVerbs::Assign(const std::vector<std::string>& args) {
    VerbArgs a = SplitArgs(args, 1, {}, {"--upload"});
    // Three words are needed before the kind can be read; each kind then checks its own exact
    // count.
    if (a.words.size() < 3)
        throw BadInput{i18n::Format(_("expected %1"),
                                    {"assign N KEY default|disable|launch PATH|function CODE"})};
    const int slot = SlotArg(a.words[0]);
    const int key = KeyArg(a.words[1]);
    const std::string& kind = a.words[2];
    BUTTON_INFO change{};
    std::u16string launchPath;
    if (kind == "default" || kind == "disable") {
        ExpectWords(a, 3, ("assign N KEY " + kind).c_str());
        change.AssignKind = kind == "default" ? kAssignBuiltIn : kAssignDisabled;
    } else if (kind == "launch") {
        ExpectWords(a, 4, "assign N KEY launch PATH");
        launchPath = PathArg(a.words[3], N_("the program path"), kLaunchPathChars - 1);
        // The native side may refuse a path this system cannot start; its text becomes the
        // bad-input line.
        if (std::string fault = m_native.LaunchFault(launchPath); !fault.empty())
            throw BadInput{fault};
        change.AssignKind = kAssignFunction;
        change.FunctionCode = kLaunchFunction;
    } else if (kind == "function") {
        ExpectWords(a, 4, "assign N KEY function CODE");
        change.AssignKind = kAssignFunction;
        change.FunctionCode = NumberArg(a.words[3], N_("function code"), 1, kMaxFunctionCode);
    } else {
        throw BadInput{i18n::Format(
            _("unknown assignment '%1' (allowed: default, disable, launch PATH, function CODE)"),
            {kind})};
    }
    return Edit(slot, a.Has("--upload"), Reach::CurrentSlot, [&](PROFILE_DATA& profile) {
        BUTTON_INFO& button = profile.Buttons[key];
        button.AssignKind = change.AssignKind;
        button.FunctionCode = change.FunctionCode;
        // A function keeps the path it may have; the others have none.
        if (kind != "function")
            SetFieldText(button.LaunchPath, launchPath);
    });
}

int ProfileVerbs::Link(const std::vector<std::string>& args, bool add) {
    VerbArgs a = SplitArgs(args, 1, {}, {"--upload"});
    ExpectWords(a, 2, add ? "link N PATH" : "unlink N PATH");
    const int slot = SlotArg(a.words[0]);
    const std::u16string path = LinkPathArg(a.words[1]);
    // AnySlot, because the service keeps every slot's linked programs and must reload whichever
    // slot it shows.
    return Edit(slot, a.Has("--upload"), Reach::AnySlot, [&](PROFILE_DATA& profile) {
        // Full and NotLinked are thrown from inside the change. Edit's first, discarded call hits
        // them before the service is asked or any file is saved. Unchanged still goes on to the
        // save and the service's reload.
        switch (LinkProgram(profile, path, add)) {
        case LinkResult::Full:
            throw BadInput{
                i18n::Format(P_("slot %1 links %2 program already (the most)",
                                "slot %1 links %2 programs already (the most)", kLinkExeCount),
                             {std::to_string(slot), std::to_string(kLinkExeCount)})};
        case LinkResult::NotLinked:
            throw BadInput{
                i18n::Format(_("slot %1 does not link %2"), {std::to_string(slot), a.words[1]})};
        case LinkResult::Changed:
        case LinkResult::Unchanged:
            break;
        }
    });
}

int ProfileVerbs::Rename(const std::vector<std::string>& args) {
    VerbArgs a = SplitArgs(args, 1, {}, {"--upload"});
    ExpectWords(a, 2, "rename N NAME");
    const int slot = SlotArg(a.words[0]);
    const std::u16string name = TextArg(a.words[1], N_("the name"));
    if (std::string fault = NameFault(name); !fault.empty())
        throw BadInput{fault};
    // The portable rules are checked first, then this system's rules for the file name NAME.ini
    // inside the profile folder.
    if (std::string fault = m_native.NameFault(ProfilesFolder(), name + u".ini"); !fault.empty())
        throw BadInput{fault};
    const SlotProfile old = ReadSlotProfile(slot);
    // Renaming to the exact current name ends at once with exit code kExitOk, writing and printing
    // nothing.
    if (name == old.name)
        return kExitOk;
    // A non-negative result is another slot that already has this name, which would make two slots
    // share one file.
    if (const int other = SlotNamed(slot, name); other >= 0)
        throw BadInput{i18n::Format(_("slot %1 has a profile named %2 already"),
                                    {std::to_string(other), a.words[1]})};
    const std::u16string from = ProfileFilePath(old.name), to = ProfileFilePath(name);
    // A change of case only, as "Work" to "work", names the same file where names match without
    // case. The existing file is then this profile's own, not a clash.
    if (!EqualsNoCase(old.name, name) && Files().Exists(to))
        throw BadInput{i18n::Format(_("a profile file %1 exists already"), {Shown(to)})};
    // CheckService runs before RenameSlotProfile, so a refused upload leaves the file and
    // config.ini untouched.
    if (int rc = CheckService(slot, a.Has("--upload")); rc != kExitOk)
        return rc;
    const std::string fromShown = Shown(from);
    switch (RenameSlotProfile(slot, name)) {
    case RenameResult::MoveFailed:
        return Failed(i18n::Format(_("could not rename %1 to %2%3"),
                                   {fromShown, Shown(to), WriteFault(ProfilesFolder())}));
    case RenameResult::ListWriteFailed:
        return Failed(i18n::Format(_("could not write the new name into %1%2"),
                                   {Shown(m_dataDir + u"config.ini"), WriteFault(m_dataDir)}));
    case RenameResult::Renamed:
        break;
    }
    m_out << "slot " << slot << ": renamed to " << a.words[1] << '\n';
    // AnySlot, because the service keeps every slot's names, whichever slot it shows.
    return TellService(slot, a.Has("--upload"), Reach::AnySlot);
}

int ProfileVerbs::Export(const std::vector<std::string>& args) {
    // Export changes no profile, so it takes no --upload and calls neither CheckService nor
    // TellService.
    VerbArgs a = SplitArgs(args, 1, {}, {"--force"});
    ExpectWords(a, 2, "export N FILE [--force]");
    const int slot = SlotArg(a.words[0]);
    const bool force = a.Has("--force");
    const std::u16string target = FileArg(a.words[1]);
    const std::string shown = Shown(target);
    std::uint32_t error = 0;
    // The false argument asks about the name itself without following a link, so a symbolic link
    // comes back as Link and what it reaches is looked up separately below.
    const EntryKind kind = m_native.Kind(target, false, error);
    if (kind == EntryKind::BadName)
        throw BadInput{i18n::Format(_("the file name %1 holds \" ? * | < > or a control character, "
                                      "which file names here cannot"),
                                    {a.words[1]})};
    if (kind == EntryKind::Unreadable)
        return Failed(i18n::Format(_("cannot look at %1%2"), {shown, Because(error)}));
    // Pipes, devices and sockets are refused before anything is opened, and nothing is written to
    // them.
    if (kind == EntryKind::Pipe || kind == EntryKind::Device || kind == EntryKind::Socket)
        throw BadInput{
            i18n::Format(_("%1 is %2, not a file; nothing was written"), {shown, KindName(kind)})};
    // Where the bytes land, through every link and "..": never the data
    // folder, whose files only the service's storage code writes.
    std::u16string real, dataReal;
    // If the real location cannot be found, the data-folder test below cannot be made, so the verb
    // fails.
    if (!m_native.RealPath(target, real, error))
        return Failed(i18n::Format(_("could not write %1%2"), {shown, Because(error)}));
    // When the data folder's own real path cannot be found, this test is skipped. Otherwise a
    // target at or below it, matched without case, is refused.
    if (m_native.RealPath(m_dataDir, dataReal, error) && InsideFolder(real, dataReal))
        throw BadInput{i18n::Format(_("%1 is inside the data folder %2; export to a file "
                                      "elsewhere (import makes a file a slot's profile)"),
                                    {shown, Shown(dataReal)})};
    // For a link, reached is what the link leads to; for anything else it is the target's own
    // kind.
    const EntryKind reached = kind == EntryKind::Link ? m_native.Kind(target, true, error) : kind;
    if (reached == EntryKind::Folder)
        throw BadInput{i18n::Format(_("%1 is a folder; name the file to write"), {shown})};
    if (kind == EntryKind::Link && reached != EntryKind::File)
        throw BadInput{i18n::Format(_("%1 is a symbolic link to %2; nothing was written"),
                                    {shown, KindName(reached)})};
    if (reached != EntryKind::File && reached != EntryKind::Missing)
        throw BadInput{i18n::Format(_("%1 is %2, not a file; nothing was written"),
                                    {shown, KindName(reached)})};
    // Without --force, a link to a file or an existing file is refused; only a missing target
    // needs no flag.
    if (kind == EntryKind::Link && !force)
        throw BadInput{i18n::Format(
            _("%1 is a symbolic link to %2; --force writes the profile into that file"),
            {shown, Shown(real)})};
    if (kind == EntryKind::File && !force)
        throw BadInput{i18n::Format(_("%1 exists; --force replaces it"), {shown})};

    // The slot's file is read as it lies on disk, at most kMaxImportBytes, without taking the data
    // folder's lock.
    const std::u16string source = ProfileFilePath(ReadSlotProfile(slot).name);
    std::string bytes;
    if (Files().ReadAllUpTo(source, kMaxImportBytes, bytes, error) != ReadResult::Ok)
        return Failed(
            i18n::Format(_("cannot read the profile file %1%2"), {Shown(source), Because(error)}));
    if (std::uint32_t code = m_native.WriteWhole(target, bytes, force); code != 0)
        return Failed(i18n::Format(_("could not write %1%2"), {shown, Because(code)}));
    std::string written;
    // Reading back at most bytes.size() bytes and comparing them catches a short or altered write
    // that WriteWhole itself reported as done.
    if (m_native.ReadRegular(target, bytes.size(), written, error) != ReadResult::Ok ||
        written != bytes)
        return Failed(i18n::Format(_("could not write %1: it does not hold what was written%2"),
                                   {shown, Because(error)}));
    m_out << "slot " << slot << ": exported to " << shown << '\n';
    return kExitOk;
}

int ProfileVerbs::Import(const std::vector<std::string>& args) {
    VerbArgs a = SplitArgs(args, 1, {}, {"--upload"});
    ExpectWords(a, 2, "import N FILE");
    const int slot = SlotArg(a.words[0]);
    const std::u16string source = FileArg(a.words[1]);
    const std::string shown = Shown(source);
    // Looked at before it is opened: a named pipe or a device would keep a
    // read waiting for ever.
    std::uint32_t error = 0;
    // true follows links, so a link to a regular file counts as File and is read through.
    switch (const EntryKind kind = m_native.Kind(source, true, error)) {
    case EntryKind::File:
        break;
    case EntryKind::Missing:
    case EntryKind::Unreadable:
        throw BadInput{i18n::Format(_("cannot read %1%2"), {shown, Because(error)})};
    case EntryKind::BadName:
        throw BadInput{i18n::Format(_("cannot read %1: no file here has such a name"), {shown})};
    default:
        throw BadInput{i18n::Format(_("%1 is %2, not a profile file"), {shown, KindName(kind)})};
    }
    std::string bytes;
    // kMaxImportBytes is 16u << 20 = 16,777,216 bytes, the "16 MB" of the message.
    if (m_native.ReadRegular(source, kMaxImportBytes, bytes, error) != ReadResult::Ok)
        throw BadInput{i18n::Format(_("cannot read %1 (a profile file, at most 16 MB)%2"),
                                    {shown, Because(error)})};
    // The bytes are checked as a profile before the service is asked or the lock is taken. Every
    // refusal up to this point is bad input, with nothing written.
    if (std::u16string fault = ProfileFileFault(bytes); !fault.empty())
        throw BadInput{i18n::Format(_("%1 is not a profile file: %2"), {shown, Utf8(fault)})};
    if (int rc = CheckService(slot, a.Has("--upload")); rc != kExitOk)
        return rc;
    if (!Files().IsDirectory(ProfilesFolder()))
        return MissingFolder(ProfilesFolder(), N_("profile folder"));
    {
        // The lock is held from reading the slot's name through the read-back check. It is
        // released at the closing brace, before TellService calls the service, as CheckService's
        // rule requires.
        CDataFolderLock lock;
        const std::u16string target = ProfileFilePath(ReadSlotProfile(slot).name);
        std::string written;
        if (!Files().ReplaceContent(target, bytes) ||
            Files().ReadAll(target, written) != ReadResult::Ok || written != bytes)
            return Failed(i18n::Format(_("could not write %1%2"),
                                       {Shown(target), WriteFault(ProfilesFolder())}));
    }
    m_out << "slot " << slot << ": imported " << shown << '\n';
    return TellService(slot, a.Has("--upload"), Reach::AnySlot);
}

// Only an upload needs the service before the files are written. The
// service is asked before the data folder's lock is taken or after it is
// given up, never under it: one busy with the keyboard answers only when it
// is done, and may be waiting for the lock itself to save a lighting change.
int ProfileVerbs::CheckService(int slot, bool upload) {
    // Without --upload nothing is asked here, and m_current is left for TellService to read after
    // the save.
    if (!upload)
        return kExitOk;
    // TellService reuses this value when uploading, so the slot checked here is the one uploaded.
    m_current = m_service.CurrentSlot();
    if (m_current < 0) {
        m_err << "orvctl profile " << m_verb << ": "
              << _("no service runs to upload the slot; nothing was written") << "\n";
        return kExitNoService;
    }
    // The service writes only its current slot into the keyboard; writing
    // another would put the current profile's keys and lighting into it.
    if (slot != m_current) {
        m_err << "orvctl profile " << m_verb << ": "
              << i18n::Format(_("--upload writes the current slot, which is %1, not %2 (make it "
                                "current first: orvctl slot %2); nothing was written"),
                              {std::to_string(m_current), std::to_string(slot)})
              << "\n";
        return kExitBadInput;
    }
    return kExitOk;
}

int ProfileVerbs::Edit(int slot, bool upload, Reach reach, const Change& change) {
    // The profile read here is thrown away. The call only lets the change throw BadInput, such as
    // a full link list, before the service is asked or the lock taken.
    change(*ReadProfile(ReadSlotProfile(slot).name)); // may still find the words wrong for it
    if (int rc = CheckService(slot, upload); rc != kExitOk)
        return rc;
    // The profile folder is checked only after the service has agreed, so a missing folder is
    // reported as a failure rather than bad input.
    if (!Files().IsDirectory(ProfilesFolder()))
        return MissingFolder(ProfilesFolder(), N_("profile folder"));
    // The edit holds the data folder's lock from the read to the save, and
    // no call to the service is made while it may be waiting for it.
    const SavedEdit edit = EditSlotProfile(slot, change);
    // edit.name is the name the save used, so the failure line names the file actually tried.
    if (!edit.saved)
        return Failed(i18n::Format(_("could not write %1%2"), {Shown(ProfileFilePath(edit.name)),
                                                               WriteFault(ProfilesFolder())}));
    m_out << "slot " << slot << ": " << Utf8(edit.name) << " saved\n";
    return TellService(slot, upload, reach);
}

int ProfileVerbs::TellService(int slot, bool upload, Reach reach) {
    // Without --upload the slot is read only now, after the save. With it, m_current is the slot
    // CheckService found, which equals slot.
    if (!upload)
        m_current = m_service.CurrentSlot();
    int rc = kExitOk;
    // The service reloads only when one runs and either it shows the edited slot or the edit has
    // AnySlot reach. For example, a lighting edit of slot 2 while the service shows slot 4 reloads
    // nothing, but a link on slot 2 does.
    const bool reload = m_current >= 0 && (m_current == slot || reach == Reach::AnySlot);
    if (reload && !m_service.Reload())
        rc = Failed(_("saved, but the service did not reload its profiles"));
    // Upload is still asked after a failed reload, and either failure yields kExitFailed. The
    // saved file is never undone.
    if (upload && !m_service.UploadCurrent())
        rc = Failed(i18n::Format(_("saved, but the service did not upload slot %1"),
                                 {std::to_string(slot)}));
    return rc;
}

} // namespace

int RunProfileVerb(const std::vector<std::string>& args, IServiceHooks& service,
                   INativeFiles& native, std::ostream& out, std::ostream& err) {
    // With no verb, the usage goes to err as a wrong call; as "--help" or "help" it goes to out
    // with kExitOk.
    if (args.empty()) {
        err << ProfileUsage();
        return kExitBadInput;
    }
    if (args[0] == "--help" || args[0] == "help") {
        out << ProfileUsage();
        return kExitOk;
    }
    const VerbHelp* verb = FindVerb(args[0]);
    if (verb == nullptr) {
        std::string names;
        for (const VerbHelp& v : kVerbs)
            names += (names.empty() ? "" : ", ") + std::string(v.name);
        err << "orvctl profile: "
            << i18n::Format(_("unknown verb '%1' (verbs: %2)"), {args[0], names}) << "\n";
        return kExitBadInput;
    }
    // --help anywhere after a known verb prints only that verb's form and text, before the data
    // folder is looked at.
    for (const std::string& word : args) {
        if (word == "--help") {
            out << i18n::Format(_("usage: %1"), {std::string("orvctl profile ") + verb->form})
                << "\n  " << _(verb->about) << '\n';
            return kExitOk;
        }
    }
    ProfileVerbs verbs(service, native, out, err);
    return verbs.Run(*verb, args);
}

// Only --help as the first word is accepted; any other argument is bad input. Otherwise every
// entry of g_KeyNames is printed, one per line, in index order.
int RunKeysVerb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && args[0] == "--help") {
        out << i18n::Format(_("usage: %1"), {"orvctl keys"}) << "\n  "
            << _("the 111 key names, in key index order (matched without case)") << "\n";
        return kExitOk;
    }
    if (!args.empty()) {
        err << "orvctl keys: " << _("takes no arguments") << "\n";
        return kExitBadInput;
    }
    for (const char16_t* name : g_KeyNames)
        out << Utf8(name) << '\n';
    return kExitOk;
}

const char* ProfileUsage() {
    // kUsage is only marked with N_; translating it here, at each call, gives the text in the
    // language in force.
    return _(kUsage);
}

const char* KindName(EntryKind kind) {
    // Unreadable, and any value the cases do not list, reach the catch-all text after the switch.
    switch (kind) {
    case EntryKind::Missing:
        /* TRANSLATORS: what a path is, as in "/tmp/x is a folder, not a file". */
        return _("nothing");
    case EntryKind::File:
        return _("a file");
    case EntryKind::Folder:
        return _("a folder");
    case EntryKind::Link:
        return _("a symbolic link");
    case EntryKind::Pipe:
        return _("a named pipe (FIFO)");
    case EntryKind::Device:
        return _("a device");
    case EntryKind::Socket:
        return _("a socket");
    case EntryKind::BadName:
        return _("a name no file can have");
    case EntryKind::Unreadable:
        break;
    }
    return _("something that cannot be looked at");
}

} // namespace orv::ctl
