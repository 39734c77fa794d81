/*
 * The page for what each key does. A keyboard picture selects keys, and rows of buttons assign a
 * key, a function, a program, the built-in function or nothing to the whole selection. Every
 * button runs a page action that goes through Assign, which takes the picture's selection, makes
 * the model edit and hands the result to the context's Done. ShowSelection enables or disables
 * those actions with the selection and writes a summary of the selected keys. Redraw puts each
 * key's short note and description on the picture after a model change.
 */
#include "programs/config/keys_page.h"

#include "base/wstr.h"
#include "editing/key_layout.h"
#include "i18n/translate.h"
#include "programs/config/app_chooser.h"
#include "programs/config/widgets.h"

#include <algorithm>

namespace orv::config {
namespace {

// The full wording, used in the summary and in each key's tooltip and description.
Glib::ustring Describe(const Assignment& a) {
    switch (a.kind) {
    case AssignmentKind::BuiltIn:
        return _("Built-in");
    case AssignmentKind::Disabled:
        return _("Disabled");
    case AssignmentKind::OtherKey:
        /* TRANSLATORS: %1 is the key's name as the keyboard prints it (Esc, F1,
           PgUp, A...); key names stay as they are. */
        return Glib::ustring::compose(_("Key %1"), g_KeyLayout[a.otherKey].name);
    case AssignmentKind::KeyboardFunction: {
        // A function with a name shows it translated, and one without shows its number, as
        // "Function 12".
        const std::string name = FunctionName(a.function);
        return name.empty() ? Glib::ustring::compose(_("Function %1"), a.function)
                            : Glib::ustring(_(name.c_str()));
    }
    case AssignmentKind::StartProgram:
        return Glib::ustring::compose(_("Starts %1"), ToUtf8(a.programPath));
    case AssignmentKind::Macro:
        return Glib::ustring::compose(_("Macro (%1)"), a.function);
    }
    // Reached only for a kind outside the cases above.
    return {};
}

// The short note a key shows on the picture; nothing for its own function.
Glib::ustring Note(const Assignment& a) {
    switch (a.kind) {
    case AssignmentKind::BuiltIn:
        return {};
    case AssignmentKind::Disabled:
        /* TRANSLATORS: a note on a key of the keyboard's picture: keep it very short. */
        return _("off");
    case AssignmentKind::OtherKey:
        // The target's legend is shown when it has one, and its full name otherwise.
        return Glib::ustring("→ ") + (*g_KeyLayout[a.otherKey].legend != '\0'
                                          ? g_KeyLayout[a.otherKey].legend
                                          : g_KeyLayout[a.otherKey].name);
    case AssignmentKind::KeyboardFunction:
        // The note is the function's number, with no name.
        return Glib::ustring::compose("fn %1", a.function);
    case AssignmentKind::StartProgram:
        /* TRANSLATORS: a note on a key of the keyboard's picture: keep it very short. */
        return _("run");
    case AssignmentKind::Macro:
        /* TRANSLATORS: a note on a key of the keyboard's picture: keep it very short. */
        return _("macro");
    }
    return {};
}

// N_ marks the text for translation only; ShowSelection translates it with _() where it is used.
constexpr const char* kSelectKeys = N_("Select one or more keys first");

} // namespace

KeysPage::KeysPage(EditContext& context) : Page(context, "keys") {}

// Nothing happens with no keys selected. Otherwise the edit's result and `what` go to Done.
void KeysPage::Assign(const char* what,
                      const std::function<EditResult(const std::vector<int>&)>& edit) {
    const auto keys = m_picture->Selection();
    if (!keys.empty())
        m_context.Done(edit(keys), what);
}

// The key starts the application as its desktop entry says, arguments and all.
void KeysPage::AssignApplication(const ChosenProgram& chosen) {
    // Only a desktop entry has a file to start. Any other kind of application gives an empty path,
    // and the user gets a toast.
    auto desktop = std::dynamic_pointer_cast<Gio::DesktopAppInfo>(chosen.app);
    const std::string path = desktop ? desktop->get_filename() : "";
    if (path.empty()) {
        m_context.Toast(_("That application has no desktop entry file to start"));
        return;
    }
    Assign(_("Assign application"), [this, path](const std::vector<int>& k) {
        return m_context.Model().AssignProgram(k, FromUtf8(path));
    });
}

void KeysPage::Build(Gtk::Box& page) {
    // This picture has no colour swatches.
    m_picture = std::make_unique<KeyboardPicture>(false);
    Name(*m_picture, _("Keyboard"));
    AdwPreferencesGroup* keyboard = AddGroup(page, {}, {}, true);
    AddToGroup(keyboard, *m_picture);
    // A change of selection refreshes the summary and which buttons can be used.
    m_picture->SignalSelectionChanged().connect([this] { ShowSelection(); });
    m_assignment.set_xalign(0);
    m_assignment.set_wrap(true);
    // Selectable so the summary can be copied.
    m_assignment.set_selectable(true);
    m_assignment.set_margin_top(12);
    AddToGroup(keyboard, m_assignment);
    AdwPreferencesGroup* selected = AddGroup(page, _("Selected keys"));

    // Creates the action and its button, and keeps them as a pair so ShowSelection can enable both
    // at once.
    auto onSelection = [this](const char* name, const Glib::ustring& label, const char* action,
                              const sigc::slot<void()>& run) -> Gtk::Button& {
        auto& button = MakeActionButton(label, action);
        m_onSelection.emplace_back(AddAction(name, run), &button);
        return button;
    };

    AddRow(selected, _("Another key"),
           {&onSelection("choose-key", _("Choose the Key to Produce…"), "keys.choose-key",
                         [this] { m_targetKey.Present(m_context.Window()); })});
    // The chosen key is assigned to the selection as it is at the moment of choosing.
    m_targetKey.SignalChosen().connect([this](int target) {
        Assign(_("Assign key"), [this, target](const std::vector<int>& k) {
            return m_context.Model().AssignOtherKey(k, target);
        });
    });

    // Entries follow NamedFunctions' order, so the combo's index maps straight back to a code.
    // Each entry reads like "Name (12)".
    std::vector<Glib::ustring> functions;
    for (std::int32_t code : NamedFunctions())
        functions.push_back(Glib::ustring::compose("%1 (%2)", _(FunctionName(code).c_str()), code));
    // Picking an entry changes nothing; the Assign Function button makes the edit.
    m_function = AddComboRow(selected, _("Keyboard function"), functions, [] {});
    auto& assignFunction =
        onSelection("assign-function", _("Assign Function"), "keys.assign-function", [this] {
            Assign(_("Assign function"), [this](const std::vector<int>& k) {
                const auto& named = NamedFunctions();
                const guint at = Selected(m_function);
                // An index past the list is answered Refused without touching the model.
                return at < named.size() ? m_context.Model().AssignFunction(k, named[at])
                                         : EditResult::Refused;
            });
        });
    assignFunction.set_valign(Gtk::Align::CENTER);
    adw_action_row_add_suffix(ADW_ACTION_ROW(m_function), GTK_WIDGET(assignFunction.gobj()));
    // Function numbers from 0 to 511, stepping by 1, or by 10 a page.
    m_functionNumber =
        Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(0, 0, 511, 1, 10));
    AddRow(selected, _("Function number"),
           {m_functionNumber,
            &onSelection("assign-number", _("Assign by Number"), "keys.assign-number", [this] {
                Assign(_("Assign function"), [this](const std::vector<int>& k) {
                    return m_context.Model().AssignFunction(k,
                                                            m_functionNumber->get_value_as_int());
                });
            })});

    AddRow(selected, _("Start an application"),
           {&onSelection("assign-application", _("Choose Application…"), "keys.assign-application",
                         [this] {
                             ChooseApplication(m_context.Window(), [this](const ChosenProgram& c) {
                                 AssignApplication(c);
                             });
                         }),
            &onSelection("start-file", _("Start a File…"), "keys.start-file", [this] {
                // The chosen path is converted with FromUtf8 before it is stored as the program.
                m_programDialog.Open(
                    m_context.Window(), _("Program to Start"), Gtk::FileChooser::Action::OPEN,
                    _("_Choose"), {}, [this](const std::string& path) {
                        Assign(_("Assign program"), [this, path](const std::vector<int>& k) {
                            return m_context.Model().AssignProgram(k, FromUtf8(path));
                        });
                    });
            })});
    auto& builtIn = onSelection("built-in", _("Built-in Function"), "keys.built-in", [this] {
        Assign(_("Built-in function"),
               [this](const std::vector<int>& k) { return m_context.Model().AssignBuiltIn(k); });
    });
    auto& disable = onSelection("disable", _("Disable"), "keys.disable", [this] {
        Assign(_("Disable"),
               [this](const std::vector<int>& k) { return m_context.Model().AssignDisabled(k); });
    });
    AddRow(selected, _("Built-in function or none"), {&builtIn, &disable});
    // Copying needs a source and at least one target. With fewer than two keys selected nothing
    // happens.
    m_copy = AddAction("copy", [this] {
        const auto keys = m_picture->Selection();
        if (keys.size() < 2)
            return;
        // The key selected first is the one copied, its macro too.
        m_context.Done(m_context.Model().CopyAssignment(
                           keys.front(), std::vector<int>(keys.begin() + 1, keys.end())),
                       _("Copy"));
    });
    m_copyButton =
        &MakeActionButton(_("Copy the First Selected Key's Assignment to the Others"), "keys.copy");
    AddRow(selected, _("Copy"), {m_copyButton});

    ShowSelection();
}

// An empty key list means all keys may have changed. Listed indexes outside the key range are
// skipped.
void KeysPage::Redraw(const ChangeNotice& changed) {
    const PROFILE_DATA& profile = m_context.Model().Profile();
    auto note = [&](int key) {
        const Assignment a = DescribeAssignment(profile.Buttons[key]);
        const Glib::ustring text = Note(a);
        // A description goes only with a note, so a key back on its built-in function has both
        // cleared.
        m_picture->SetNote(key, text, text.empty() ? Glib::ustring() : Describe(a));
    };
    if (changed.keys.empty()) {
        for (int key = 0; key < kKeyCount; ++key)
            note(key);
    } else {
        for (int key : changed.keys) {
            if (key >= 0 && key < kKeyCount)
                note(key);
        }
    }
    // The summary is rebuilt, since the selected keys' assignments may have changed.
    ShowSelection();
}

void KeysPage::ShowSelection() {
    const auto keys = m_picture->Selection();
    // Each selection action is usable only with some key selected. The text passed to Allow gives
    // the reason when it is not.
    for (auto& [action, button] : m_onSelection)
        Allow(action, *button, keys.empty() ? _(kSelectKeys) : "");
    Allow(m_copy, *m_copyButton,
          keys.size() < 2 ? _("Select the key to copy from first, then the keys to copy to") : "");
    if (keys.empty()) {
        m_assignment.set_text(_("Select keys to see and set what they do (Ctrl or Shift to "
                                "select several, or drag across them)."));
        return;
    }
    const PROFILE_DATA& profile = m_context.Model().Profile();
    Glib::ustring text;
    // One entry per key in selection order, such as "Esc: Disabled; F1: Key A".
    for (int key : keys) {
        if (!text.empty())
            text += "; ";
        text += Glib::ustring(g_KeyLayout[key].name) + ": " +
                Describe(DescribeAssignment(profile.Buttons[key]));
    }
    m_assignment.set_text(text);
}

} // namespace orv::config
