#include "programs/config/config_window.h"

#include "programs/common/bug_report.h"

#include "backends/linux/linux_files.h"
#include "base/wstr.h"
#include "config/key_layout.h"
#include "config/settings_model.h"
#include "messaging/messages.h"
#include "storage/ini_file.h"
#include "storage/paths.h"
#include "storage/profile_data.h"
#include "storage/profile_edit.h"
#include "storage/settings.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace orv::config {
namespace {

constexpr int kEffects = 21;
constexpr int kSlots = 6;
constexpr unsigned kFilesSettleMs = 150;

void Name(Gtk::Widget& widget, const Glib::ustring& name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
}

// A control and the button it is made of (a drop-down's, a colour
// button's), which screen readers otherwise know only by its class.
void NameControl(Gtk::Widget& widget, const Glib::ustring& name) {
    Name(widget, name);
    if (dynamic_cast<Gtk::DropDown*>(&widget) != nullptr ||
        dynamic_cast<Gtk::ColorButton*>(&widget) != nullptr) {
        if (Gtk::Widget* inner = widget.get_first_child())
            Name(*inner, name);
    }
}

Gtk::Button& MakeButton(const Glib::ustring& label, const sigc::slot<void()>& onClick) {
    auto* button = Gtk::make_managed<Gtk::Button>(label);
    button->signal_clicked().connect(onClick);
    return *button;
}

// A labelled row of a page: the label names the first control for screen readers.
Gtk::Box& Row(const Glib::ustring& title, std::initializer_list<Gtk::Widget*> widgets) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->set_xalign(0);
    label->set_size_request(170, -1);
    row->append(*label);
    bool first = true;
    for (Gtk::Widget* widget : widgets) {
        // A button says what it does itself; the row's title names the control beside it.
        if (first && dynamic_cast<Gtk::Button*>(widget) == nullptr) {
            NameControl(*widget, title);
            first = false;
        }
        row->append(*widget);
    }
    return *row;
}

Gtk::Box& Page() {
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    page->set_margin(16);
    return *page;
}

Gtk::DropDown& MakeDropDown(const std::vector<Glib::ustring>& items) {
    return *Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(items));
}

Gdk::RGBA ToRgba(std::uint32_t bgr) {
    Gdk::RGBA rgba;
    rgba.set_rgba((bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0);
    return rgba;
}

std::uint32_t ToBgr(const Gdk::RGBA& rgba) {
    auto byte = [](double v) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    };
    return byte(rgba.get_red()) | byte(rgba.get_green()) << 8 | byte(rgba.get_blue()) << 16;
}

Glib::ustring EffectName(int effect) {
    if (effect == kEffectOneColour)
        return "One colour (16)";
    if (effect == kEffectPerKeyColours)
        return "Per-key colours (19)";
    return Glib::ustring::compose("Effect %1", effect);
}

Glib::ustring Describe(const Assignment& a) {
    switch (a.kind) {
    case AssignmentKind::BuiltIn:
        return "Built-in";
    case AssignmentKind::Disabled:
        return "Disabled";
    case AssignmentKind::OtherKey:
        return Glib::ustring("Key ") + g_KeyLayout[a.otherKey].name;
    case AssignmentKind::KeyboardFunction: {
        const std::u16string name = FunctionName(a.function);
        return name.empty() ? Glib::ustring::compose("Function %1", a.function)
                            : Glib::ustring(ToUtf8(name));
    }
    case AssignmentKind::StartProgram:
        return "Starts " + ToUtf8(a.programPath);
    case AssignmentKind::Macro:
        return Glib::ustring::compose("Macro (%1)", a.function);
    }
    return {};
}

// The short note a key shows on the picture; nothing for its own function.
Glib::ustring Note(const Assignment& a) {
    switch (a.kind) {
    case AssignmentKind::BuiltIn:
        return {};
    case AssignmentKind::Disabled:
        return "off";
    case AssignmentKind::OtherKey:
        return Glib::ustring("→ ") + (*g_KeyLayout[a.otherKey].legend != '\0'
                                          ? g_KeyLayout[a.otherKey].legend
                                          : g_KeyLayout[a.otherKey].name);
    case AssignmentKind::KeyboardFunction:
        return Glib::ustring::compose("fn %1", a.function);
    case AssignmentKind::StartProgram:
        return "run";
    case AssignmentKind::Macro:
        return "macro";
    }
    return {};
}

// The executables the user runs now, for linking one to a slot.
std::vector<std::string> RunningPrograms() {
    std::set<std::string> paths;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return {};
    const uid_t me = getuid();
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string base = "/proc/" + pid;
        struct stat info {};
        if (stat(base.c_str(), &info) != 0 || info.st_uid != me)
            continue;
        char target[4096];
        const ssize_t length = readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        std::string path = target;
        if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0)
            continue;
        paths.insert(path);
    }
    closedir(proc);
    return {paths.begin(), paths.end()};
}

Glib::ustring SettingName(Setting setting, int value) {
    switch (setting) {
    case Setting::PollingRate:
        return Glib::ustring::compose("%1 ms", 1 << value);
    case Setting::KeyMode:
        return Glib::ustring::compose("Mode %1", value);
    case Setting::OsdColor: {
        static const char* const names[] = {"Red", "Orange", "Green"};
        return names[value];
    }
    default:
        return Glib::ustring::format(value);
    }
}

} // namespace

void Timings::Line(const char* what, Clock::time_point since) const {
    if (!on)
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    std::fprintf(stderr, "%s %.1f\n", what, ms);
    std::fflush(stderr);
}

ConfigWindow::ConfigWindow(const Glib::RefPtr<Gtk::Application>& app, const Timings& timings)
    : m_timings(timings) {
    set_application(app);
    set_title("Orvane Keyboard");
    set_default_size(1180, 760);

    auto stack = m_stack = ADW_VIEW_STACK(adw_view_stack_new());
    auto* switcher = adw_view_switcher_title_new();
    adw_view_switcher_title_set_stack(ADW_VIEW_SWITCHER_TITLE(switcher), stack);
    adw_view_switcher_title_set_title(ADW_VIEW_SWITCHER_TITLE(switcher), "Orvane Keyboard");

    // Header: undo, redo, write.
    m_undo = add_action("undo", [this] { Undo(); });
    m_redo = add_action("redo", [this] { Redo(); });
    m_write = add_action("write", [this] { Write(); });
    app->set_accels_for_action("win.undo", {"<Control>z"});
    app->set_accels_for_action("win.redo", {"<Control><Shift>z"});
    add_action("close", [this] { close(); });
    app->set_accels_for_action("win.close", {"<Control>w", "<Control>q"});
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    header->set_title_widget(*Glib::wrap(switcher));
    auto* undo = Gtk::make_managed<Gtk::Button>();
    undo->set_icon_name("edit-undo-symbolic");
    undo->set_tooltip_text("Undo (Ctrl+Z)");
    undo->set_action_name("win.undo");
    Name(*undo, "Undo");
    auto* redo = Gtk::make_managed<Gtk::Button>();
    redo->set_icon_name("edit-redo-symbolic");
    redo->set_tooltip_text("Redo (Ctrl+Shift+Z)");
    redo->set_action_name("win.redo");
    Name(*redo, "Redo");
    header->pack_start(*undo);
    header->pack_start(*redo);
    auto* write = Gtk::make_managed<Gtk::Button>("Write to Keyboard");
    write->add_css_class("suggested-action");
    write->set_action_name("win.write");
    Name(*write, "Write to Keyboard");
    // The primary menu: the report for a bug report, the same as orvctl report.
    add_action("copy-report", [this] {
        const programs::BugReport report = programs::GatherBugReport(
            m_client.ServiceUp() ? &m_client.State() : nullptr, "config", ORV_VERSION);
        get_clipboard()->set_text(programs::BugReportText(report));
        Toast("Report for a bug report copied to the clipboard");
    });
    auto menu = Gio::Menu::create();
    menu->append("Copy Report to Clipboard", "win.copy-report");
    auto* menuButton = Gtk::make_managed<Gtk::MenuButton>();
    menuButton->set_icon_name("open-menu-symbolic");
    menuButton->set_menu_model(menu);
    menuButton->set_tooltip_text("Main Menu");
    Name(*menuButton, "Main Menu");
    header->pack_end(*menuButton);
    header->pack_end(*write);
    set_titlebar(*header);

    struct PageInfo {
        const char* name;
        const char* title;
        const char* icon;
        Gtk::Widget& (ConfigWindow::*build)();
    };
    const PageInfo pages[] = {
        {"keys", "Keys", "input-keyboard-symbolic", &ConfigWindow::BuildKeysPage},
        {"lighting", "Lighting", "display-brightness-symbolic", &ConfigWindow::BuildLightingPage},
        {"colours", "Key Colours", "applications-graphics-symbolic",
         &ConfigWindow::BuildColoursPage},
        {"programs", "Programs", "application-x-executable-symbolic",
         &ConfigWindow::BuildProgramsPage},
        {"profiles", "Profiles", "document-open-symbolic", &ConfigWindow::BuildProfilesPage},
        {"settings", "Settings", "preferences-system-symbolic", &ConfigWindow::BuildSettingsPage},
    };
    for (const PageInfo& info : pages) {
        Gtk::Widget& page = (this->*info.build)();
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_child(page);
        scroller->set_vexpand(true);
        Name(*scroller, info.title);
        AdwViewStackPage* stackPage =
            adw_view_stack_add_titled(stack, GTK_WIDGET(scroller->gobj()), info.name, info.title);
        adw_view_stack_page_set_icon_name(stackPage, info.icon);
    }

    g_signal_connect(stack, "notify::visible-child-name",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         auto* window = static_cast<ConfigWindow*>(self);
                         const gchar* name = adw_view_stack_get_visible_child_name(window->m_stack);
                         if (name != nullptr)
                             window->ShowPage(name);
                     }),
                     this);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    content->append(BuildStateBar());
    content->append(*Gtk::make_managed<Gtk::Separator>());
    content->append(*Glib::wrap(GTK_WIDGET(stack)));
    m_toasts = ADW_TOAST_OVERLAY(adw_toast_overlay_new());
    adw_toast_overlay_set_child(m_toasts, GTK_WIDGET(content->gobj()));
    set_child(*Glib::wrap(GTK_WIDGET(m_toasts)));

    signal_realize().connect([this] {
        g_signal_connect(get_frame_clock()->gobj(), "after-paint",
                         G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                             static_cast<ConfigWindow*>(self)->AfterPaint();
                         }),
                         this);
    });

    // The files first, so that the window edits them whether or not the
    // service comes; read only: the window writes nothing the user did not
    // change (a list the service's own read would add to config.ini).
    const int slot = CIniFile(SettingsFilePath()).ReadInt(u"Setting", u"Profile", 0);
    OpenSlot(slot >= 0 && slot < kSlots ? slot : 0);
    m_toldPolling = ReadSetting(Setting::PollingRate);
    m_toldKeyMode = ReadSetting(Setting::KeyMode);
    WatchFiles();

    programs::ServiceEvents events;
    events.onService = [this](bool up) { OnService(up); };
    events.onState = [this](const programs::ServiceState&) { OnState(); };
    events.onChange = [this](programs::ServiceField field, const programs::ServiceState&) {
        OnChange(field);
    };
    events.onProfileChanged = [this](int slot) { OnProfileChanged(slot); };
    m_client.Watch(std::move(events));
}

ConfigWindow::~ConfigWindow() {
    m_pagesIdle.disconnect();
    m_filesSettle.disconnect();
    m_client.Unwatch();
}

void ConfigWindow::AfterPaint() {
    if (!m_firstFrameTold) {
        m_firstFrameTold = true;
        m_timings.Line("first-frame", m_timings.start);
    }
    if (m_redrawPending) {
        m_redrawPending = false;
        m_timings.Line("redraw", m_redrawSince);
    }
}

// ---------------------------------------------------------------- state bar

Gtk::Widget& ConfigWindow::BuildStateBar() {
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    bar->set_margin(10);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    m_connection.set_xalign(0);
    line->append(m_connection);
    m_activity.set_xalign(0);
    line->append(m_activity);
    m_progress.set_hexpand(true);
    m_progress.set_valign(Gtk::Align::CENTER);
    Name(m_progress, "Upload progress");
    line->append(m_progress);
    bar->append(*line);

    auto* slots = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    slots->add_css_class("linked");
    for (int slot = 0; slot < kSlots; ++slot) {
        auto* button = Gtk::make_managed<Gtk::ToggleButton>();
        if (slot > 0)
            button->set_group(*m_slotButtons[0]);
        button->signal_toggled().connect([this, slot, button] {
            if (m_updating > 0 || !button->get_active())
                return;
            const programs::ServiceReply reply = m_client.SelectSlot(slot);
            if (!reply.ok && !reply.noService)
                Toast("The keyboard did not take the slot: " + reply.error);
            OpenSlot(slot);
        });
        slots->append(*button);
        m_slotButtons[slot] = button;
    }
    bar->append(*slots);

    m_differsLabel.set_text("The keyboard differs from the saved profile");
    m_differsLabel.add_css_class("warning");
    m_differsLabel.set_xalign(0);
    m_writeReason.set_xalign(0);
    m_writeReason.add_css_class("dim-label");
    bar->append(m_differsLabel);
    bar->append(m_writeReason);
    return *bar;
}

std::vector<Glib::ustring> ConfigWindow::SlotNames() {
    std::vector<Glib::ustring> names;
    const auto& state = m_client.State();
    if (m_client.ServiceUp() && state.profileNames.size() == kSlots) {
        names.assign(state.profileNames.begin(), state.profileNames.end());
    } else {
        for (int slot = 0; slot < kSlots; ++slot)
            names.push_back(ToUtf8(ReadSlotProfile(slot).name));
    }
    if (m_model && m_slot < kSlots)
        names[m_slot] = ToUtf8(m_model->Name());
    return names;
}

void ConfigWindow::ShowState() {
    const auto& state = m_client.State();
    const bool up = m_client.ServiceUp();
    if (!up) {
        m_connection.set_text(m_serviceFailed
                                  ? "The keyboard service is not running and could not be "
                                    "started; edits are still saved to the files"
                                  : "Starting the keyboard service…");
    } else if (state.plugged) {
        const std::string firmware =
            state.firmware.find_first_not_of(' ') == std::string::npos ? "unknown" : state.firmware;
        m_connection.set_text("Keyboard connected, firmware " + firmware);
    } else if (!state.access.empty()) {
        m_connection.set_text("Keyboard found but not accessible: " + state.access);
    } else {
        m_connection.set_text("Keyboard not connected");
    }
    const std::string activity = up ? state.activity : std::string();
    if (activity == "uploading") {
        m_activity.set_text(
            Glib::ustring::compose("Writing to the keyboard: %1%%", state.progress));
        m_progress.set_fraction(state.progress / 100.0);
        m_progress.set_visible(true);
    } else if (activity == "plugging") {
        m_activity.set_text("Plugging in…");
        m_progress.set_visible(false);
    } else {
        m_activity.set_text(up ? "Idle" : "");
        m_progress.set_visible(false);
    }

    const auto names = SlotNames();
    ++m_updating;
    for (int slot = 0; slot < kSlots; ++slot) {
        const Glib::ustring label = slot == 0 ? Glib::ustring("PC Mode") : names[slot];
        m_slotButtons[slot]->set_label(label);
        Name(*m_slotButtons[slot], label);
        m_slotButtons[slot]->set_tooltip_text(
            Glib::ustring::compose("Slot %1: %2", slot, names[slot]));
        m_slotButtons[slot]->set_active(slot == m_slot);
    }
    --m_updating;

    Glib::ustring reason;
    if (!up)
        reason = "Writing needs the keyboard service, which is not running";
    else if (!state.plugged)
        reason = "Writing needs the keyboard plugged in";
    else if (activity == "uploading")
        reason = "Writing…";
    m_write->set_enabled(reason.empty());
    m_writeReason.set_text(reason);
    m_writeReason.set_visible(!reason.empty());
    m_differsLabel.set_visible(m_match.Differs(m_slot));
}

// ---------------------------------------------------------------- service

void ConfigWindow::OnService(bool up) {
    if (!up) {
        m_serviceFailed = true;
        m_match.ServiceGone();
    }
    ShowState();
}

void ConfigWindow::OnState() {
    m_serviceFailed = false;
    const int slot = m_client.State().slot;
    if (slot != m_slot && slot >= 0 && slot < kSlots) {
        OpenSlot(slot);
        return;
    }
    // A service that has just started may have written the files' defaults.
    m_model->Reload();
    ShowAll();
}

void ConfigWindow::OnChange(programs::ServiceField field) {
    using programs::ServiceField;
    const auto& state = m_client.State();
    m_match.ServiceState(state.slot, state.activity == "uploading" || state.activity == "plugging");
    if (field == ServiceField::Slot && state.slot != m_slot && state.slot >= 0 &&
        state.slot < kSlots) {
        OpenSlot(state.slot);
        return;
    }
    if (field == ServiceField::ProfileNames || field == ServiceField::CurrentProfile) {
        m_model->Reload();
        ShowAll();
        return;
    }
    ShowState();
}

// Without a service nobody announces a change of the files (orvctl, a copy
// from another machine): the window looks itself, and takes up what changed.
void ConfigWindow::WatchFiles() {
    const std::u16string data = DataFolder();
    for (const std::u16string& folder : {data, data + u"Profiles"}) {
        const std::string path = linux_::PosixPath(folder);
        if (path.empty())
            continue;
        try {
            auto monitor = Gio::File::create_for_path(path)->monitor_directory();
            monitor->signal_changed().connect([this](const Glib::RefPtr<Gio::File>&,
                                                     const Glib::RefPtr<Gio::File>&,
                                                     Gio::FileMonitor::Event) {
                // A save is a write and a rename: looked at once they settle.
                m_filesSettle.disconnect();
                m_filesSettle = Glib::signal_timeout().connect(
                    [this] {
                        OnFilesChanged();
                        return false;
                    },
                    kFilesSettleMs);
            });
            m_monitors.push_back(monitor);
        } catch (const Glib::Error&) {
            // A folder that is not there yet: the service's first start makes it.
        }
    }
}

void ConfigWindow::OnFilesChanged() {
    if (m_model->Current())
        return;
    m_model->Reload();
    ShowAll();
}

void ConfigWindow::OnProfileChanged(int slot) {
    if (slot != m_slot || !m_model)
        return;
    // The keyboard's own lighting keys, orvctl or the service changed the
    // file: show what it holds now, never what the window had.
    m_model->Reload();
    ShowAll();
}

// ---------------------------------------------------------------- editing

void ConfigWindow::OpenSlot(int slot) {
    m_slot = slot;
    m_model = std::make_unique<ProfileModel>(slot, &m_history);
    ShowAll();
}

void ConfigWindow::Toast(const Glib::ustring& text) {
    AdwToast* toast = adw_toast_new(text.c_str());
    adw_toast_set_timeout(toast, 6);
    adw_toast_overlay_add_toast(m_toasts, toast);
}

bool ConfigWindow::Done(EditResult result, const Glib::ustring& what, bool profileEdit) {
    switch (result) {
    case EditResult::Saved:
        if (profileEdit)
            m_match.Edited(m_slot);
        // The service keeps names, links and settings in memory: it reads
        // them again, as after an edit by orvctl.
        if (m_client.ServiceUp())
            m_client.Reload();
        ShowAll();
        return true;
    case EditResult::Unchanged:
        return false;
    case EditResult::Stale:
        Toast("The profile was changed outside this window; it now shows what the file holds. "
              "Nothing was written.");
        m_model->Reload();
        ShowAll();
        return false;
    case EditResult::Refused:
        Toast(what + ": not possible");
        return false;
    case EditResult::Failed:
        Toast(what + ": the file could not be saved");
        return false;
    }
    return false;
}

void ConfigWindow::Undo() {
    StepHistory(m_history.Undo(), "undo");
}

void ConfigWindow::Redo() {
    StepHistory(m_history.Redo(), "redo");
}

void ConfigWindow::StepHistory(EditResult result, const char* what) {
    if (result == EditResult::Stale)
        Toast(Glib::ustring::compose("Cannot %1: the file was changed outside this window since",
                                     what));
    else if (result == EditResult::Failed)
        Toast(Glib::ustring::compose("Cannot %1: the file could not be written", what));
    m_model->Reload();
    if (result == EditResult::Saved) {
        m_match.Edited(m_slot);
        if (m_client.ServiceUp())
            m_client.Reload();
        TellOptions();
    }
    ShowAll();
}

void ConfigWindow::Write() {
    const programs::ServiceReply reply = m_client.Upload(true);
    if (reply.ok) {
        m_match.WriteAsked(m_slot, reply.queued);
        if (reply.queued)
            Toast("Writing once the keyboard's current work is done");
    } else if (reply.noService) {
        Toast("The keyboard service is not running");
    } else {
        Toast("The keyboard service refused to write: " + reply.error);
    }
    ShowState();
}

// The polling rate and key mode reach the keyboard as the Windows program
// sends them; only a value that changed, so that nothing else is sent.
void ConfigWindow::TellOptions() {
    const int polling = ReadSetting(Setting::PollingRate);
    const int keyMode = ReadSetting(Setting::KeyMode);
    if (m_client.ServiceUp()) {
        if (polling != m_toldPolling)
            m_client.Post(WM_HID_SET_OPTION, 0, polling);
        if (keyMode != m_toldKeyMode)
            m_client.Post(WM_HID_SET_OPTION, 1, keyMode);
    }
    m_toldPolling = polling;
    m_toldKeyMode = keyMode;
}

void ConfigWindow::ShowHistory() {
    m_undo->set_enabled(m_history.CanUndo());
    m_redo->set_enabled(m_history.CanRedo());
}

void ConfigWindow::ShowAll() {
    m_redrawSince = Clock::now();
    m_redrawPending = true;
    m_pagesOutOfDate = {"keys", "lighting", "colours", "programs", "profiles", "settings"};
    const gchar* inView =
        m_stack != nullptr ? adw_view_stack_get_visible_child_name(m_stack) : nullptr;
    ShowPage(inView != nullptr ? inView : "keys");
    ShowState();
    ShowHistory();
    if (!m_pagesIdle.connected())
        m_pagesIdle = Glib::signal_idle().connect(
            [this] {
                ShowPagesOutOfView();
                return false;
            },
            G_PRIORITY_LOW);
}

void ConfigWindow::ShowPage(const std::string& name) {
    auto it = std::find(m_pagesOutOfDate.begin(), m_pagesOutOfDate.end(), name);
    if (it == m_pagesOutOfDate.end())
        return;
    m_pagesOutOfDate.erase(it);
    using Show = void (ConfigWindow::*)();
    static const std::pair<const char*, Show> kPages[] = {
        {"keys", &ConfigWindow::ShowKeys},         {"lighting", &ConfigWindow::ShowLighting},
        {"colours", &ConfigWindow::ShowColours},   {"programs", &ConfigWindow::ShowPrograms},
        {"profiles", &ConfigWindow::ShowProfiles}, {"settings", &ConfigWindow::ShowSettings},
    };
    ++m_updating;
    for (const auto& [page, show] : kPages) {
        if (name == page)
            (this->*show)();
    }
    --m_updating;
}

void ConfigWindow::ShowPagesOutOfView() {
    while (!m_pagesOutOfDate.empty())
        ShowPage(std::string(m_pagesOutOfDate.front()));
}

// ---------------------------------------------------------------- keys

Gtk::Widget& ConfigWindow::BuildKeysPage() {
    Gtk::Box& page = Page();
    Name(m_keysPicture, "Keyboard");
    page.append(m_keysPicture);
    m_keysPicture.SignalSelectionChanged().connect([this] { ShowKeys(); });
    m_assignment.set_xalign(0);
    m_assignment.set_wrap(true);
    m_assignment.set_selectable(true);
    page.append(m_assignment);

    auto keep = [this](const char* what, auto edit) {
        const auto keys = m_keysPicture.Selection();
        if (keys.empty()) {
            Toast("Select one or more keys first");
            return;
        }
        Done(edit(keys), what);
    };

    auto* simple = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    simple->append(MakeButton("Built-in Function", [this, keep] {
        keep("Built-in function",
             [this](const std::vector<int>& k) { return m_model->AssignBuiltIn(k); });
    }));
    simple->append(MakeButton("Disable", [this, keep] {
        keep("Disable", [this](const std::vector<int>& k) { return m_model->AssignDisabled(k); });
    }));
    simple->append(MakeButton("Copy the First Selected Key's Assignment to the Others", [this] {
        const auto keys = m_keysPicture.Selection();
        if (keys.size() < 2) {
            Toast("Select the key to copy from first, then the keys to copy to");
            return;
        }
        // The key selected first is the one copied, its macro too.
        Done(m_model->CopyAssignment(keys.front(), std::vector<int>(keys.begin() + 1, keys.end())),
             "Copy");
    }));
    page.append(*simple);

    page.append(Row("Another key", {&MakeButton("Choose the Key to Produce…", [this] {
                        if (m_keysPicture.Selection().empty()) {
                            Toast("Select one or more keys first");
                            return;
                        }
                        ChooseTargetKey();
                    })}));

    std::vector<Glib::ustring> functions;
    for (std::int32_t code : NamedFunctions())
        functions.push_back(Glib::ustring::compose("%1 (%2)", ToUtf8(FunctionName(code)), code));
    m_function = &MakeDropDown(functions);
    m_functionNumber =
        Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(0, 0, 511, 1, 10));
    Name(*m_functionNumber, "Function number");
    page.append(
        Row("Keyboard function",
            {m_function,
             &MakeButton("Assign Function",
                         [this, keep] {
                             keep("Assign function", [this](const std::vector<int>& k) {
                                 const auto& named = NamedFunctions();
                                 const guint at = m_function->get_selected();
                                 return at < named.size() ? m_model->AssignFunction(k, named[at])
                                                          : EditResult::Refused;
                             });
                         }),
             m_functionNumber, &MakeButton("Assign by Number", [this, keep] {
                 keep("Assign function", [this](const std::vector<int>& k) {
                     return m_model->AssignFunction(k, m_functionNumber->get_value_as_int());
                 });
             })}));

    std::vector<Glib::ustring> apps;
    for (const auto& app : Gio::AppInfo::get_all()) {
        if (!app->should_show())
            continue;
        m_apps.push_back(app);
    }
    std::sort(m_apps.begin(), m_apps.end(), [](const auto& a, const auto& b) {
        return Glib::ustring(a->get_display_name()).casefold() <
               Glib::ustring(b->get_display_name()).casefold();
    });
    for (const auto& app : m_apps)
        apps.push_back(app->get_display_name());
    m_keyApp = &MakeDropDown(apps);
    m_keyApp->set_enable_search(true);
    page.append(Row(
        "Start an application",
        {m_keyApp,
         &MakeButton("Assign Application",
                     [this, keep] {
                         const guint at = m_keyApp->get_selected();
                         if (at >= m_apps.size())
                             return;
                         auto desktop = std::dynamic_pointer_cast<Gio::DesktopAppInfo>(m_apps[at]);
                         const std::string path = desktop ? desktop->get_filename() : "";
                         if (path.empty()) {
                             Toast("That application has no desktop entry file to start");
                             return;
                         }
                         keep("Assign application", [this, path](const std::vector<int>& k) {
                             return m_model->AssignProgram(k, FromUtf8(path));
                         });
                     }),
         &MakeButton("Start a File…", [this, keep] {
             m_chooser = Gtk::FileChooserNative::create(
                 "Program to Start", *this, Gtk::FileChooser::Action::OPEN, "_Choose", "_Cancel");
             m_chooser->signal_response().connect([this, keep](int response) {
                 if (response != Gtk::ResponseType::ACCEPT)
                     return;
                 const std::string path = m_chooser->get_file()->get_path();
                 keep("Assign program", [this, path](const std::vector<int>& k) {
                     return m_model->AssignProgram(k, FromUtf8(path));
                 });
             });
             m_chooser->show();
         })}));
    return page;
}

// The key to produce is picked on a picture of its own: every key a named
// button, as reachable by keyboard and screen reader as the picture itself
// (a list of 111 names is not). Made when first asked for.
void ConfigWindow::ChooseTargetKey() {
    if (!m_targetWindow) {
        m_targetWindow = std::make_unique<Gtk::Window>();
        m_targetWindow->set_title("Key to Produce");
        m_targetWindow->set_transient_for(*this);
        m_targetWindow->set_modal(true);
        m_targetWindow->set_hide_on_close(true);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        box->set_margin(16);
        auto* hint = Gtk::make_managed<Gtk::Label>(
            "Click the key whose function the selected keys should have.");
        hint->set_xalign(0);
        box->append(*hint);
        auto* picture = Gtk::make_managed<KeyboardPicture>(false);
        Name(*picture, "Key to produce");
        picture->SignalSelectionChanged().connect([this, picture] {
            const auto target = picture->Selection();
            if (target.size() != 1)
                return;
            m_targetWindow->set_visible(false);
            const auto keys = m_keysPicture.Selection();
            if (!keys.empty())
                Done(m_model->AssignOtherKey(keys, target.front()), "Assign key");
            picture->Select({});
        });
        box->append(*picture);
        auto& cancel = MakeButton("Cancel", [this] { m_targetWindow->set_visible(false); });
        cancel.set_halign(Gtk::Align::END);
        box->append(cancel);
        m_targetWindow->set_child(*box);
    }
    m_targetWindow->present();
}

void ConfigWindow::ShowKeys() {
    const PROFILE_DATA& profile = m_model->Profile();
    for (int key = 0; key < kKeyCount; ++key) {
        const Assignment a = DescribeAssignment(profile.Buttons[key]);
        const Glib::ustring note = Note(a);
        m_keysPicture.SetNote(key, note, note.empty() ? Glib::ustring() : Describe(a));
    }
    const auto keys = m_keysPicture.Selection();
    if (keys.empty()) {
        m_assignment.set_text("Select keys to see and set what they do (Ctrl or Shift to select "
                              "several, or drag across them).");
        return;
    }
    Glib::ustring text;
    for (int key : keys) {
        if (!text.empty())
            text += "; ";
        text += Glib::ustring(g_KeyLayout[key].name) + ": " +
                Describe(DescribeAssignment(profile.Buttons[key]));
    }
    m_assignment.set_text(text);
}

// ---------------------------------------------------------------- lighting

Gtk::Widget& ConfigWindow::BuildLightingPage() {
    Gtk::Box& page = Page();
    std::vector<Glib::ustring> effects;
    for (int effect = 0; effect < kEffects; ++effect)
        effects.push_back(EffectName(effect));
    m_effect = &MakeDropDown(effects);
    m_effect->property_selected().signal_changed().connect([this] {
        if (m_updating == 0)
            Done(m_model->SetEffect(static_cast<int>(m_effect->get_selected())), "Effect");
    });
    page.append(Row("Effect", {m_effect}));
    m_option = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(0, 0, 2, 1, 1));
    m_option->signal_value_changed().connect([this] {
        if (m_updating == 0)
            Done(m_model->SetEffectOption(m_option->get_value_as_int()), "Option");
    });
    page.append(Row("Option", {m_option}));
    m_level = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(1, 1, 5, 1, 1));
    m_level->signal_value_changed().connect([this] {
        if (m_updating == 0)
            Done(m_model->SetEffectLevel(m_level->get_value_as_int()), "Level");
    });
    page.append(Row("Level", {m_level}));
    m_lightColour.set_use_alpha(false);
    m_lightColour.set_title("Lighting Colour");
    m_lightColour.signal_color_set().connect(
        [this] { Done(m_model->SetLightColor(ToBgr(m_lightColour.get_rgba())), "Colour"); });
    page.append(Row("Colour", {&m_lightColour}));
    return page;
}

void ConfigWindow::ShowLighting() {
    const LIGHT_INFO& light = m_model->Profile().Light;
    m_effect->set_selected(std::min<guint>(light.Effect, kEffects - 1));
    m_option->set_value(light.EffectOption);
    m_level->set_value(light.EffectLevel);
    m_lightColour.set_rgba(ToRgba(light.Color));
}

// ---------------------------------------------------------------- key colours

Gtk::Widget& ConfigWindow::BuildColoursPage() {
    Gtk::Box& page = Page();
    m_colourSetNames = Gtk::StringList::create({"", "", "", "", ""});
    m_colourSets = Gtk::make_managed<Gtk::DropDown>(m_colourSetNames);
    m_colourSets->property_selected().signal_changed().connect([this] {
        if (m_updating > 0)
            return;
        m_colourSet = static_cast<int>(m_colourSets->get_selected());
        ++m_updating;
        ShowColours();
        --m_updating;
    });
    m_colourSetName.set_max_length(kLightNameChars - 1);
    Name(m_colourSetName, "Colour set name");
    m_colourSetName.signal_activate().connect([this] {
        Done(m_model->RenameColorSet(m_colourSet, FromUtf8(m_colourSetName.get_text().raw())),
             "Rename colour set");
    });
    page.append(Row("Colour set",
                    {m_colourSets, &m_colourSetName, &MakeButton("Rename Set", [this] {
                         Done(m_model->RenameColorSet(m_colourSet,
                                                      FromUtf8(m_colourSetName.get_text().raw())),
                              "Rename colour set");
                     })}));
    auto* note =
        Gtk::make_managed<Gtk::Label>("The first colour set is the one the keyboard shows.");
    note->set_xalign(0);
    note->add_css_class("dim-label");
    page.append(*note);
    m_copySetTo = &MakeDropDown({"1", "2", "3", "4", "5"});
    page.append(Row("Copy this set onto",
                    {m_copySetTo, &MakeButton("Copy Set", [this] {
                         Done(m_model->CopyColorSet(m_colourSet,
                                                    static_cast<int>(m_copySetTo->get_selected())),
                              "Copy colour set");
                     })}));

    m_paintColour.set_use_alpha(false);
    m_paintColour.set_title("Paint Colour");
    m_paintColour.set_rgba(ToRgba(0x0000FF));
    page.append(Row(
        "Colour",
        {&m_paintColour,
         &MakeButton("Paint Selected Keys",
                     [this] {
                         const auto keys = m_coloursPicture.Selection();
                         if (keys.empty()) {
                             Toast("Select the keys to paint first");
                             return;
                         }
                         const auto since = Clock::now();
                         const EditResult result =
                             m_model->PaintKeys(m_colourSet, keys, ToBgr(m_paintColour.get_rgba()));
                         if (result == EditResult::Saved)
                             m_timings.Line("saved", since);
                         Done(result, "Paint");
                     }),
         &MakeButton("Fill All Keys",
                     [this] {
                         Done(m_model->FillKeys(m_colourSet, ToBgr(m_paintColour.get_rgba())),
                              "Fill");
                     }),
         &MakeButton("Pick from Key", [this] {
             const auto keys = m_coloursPicture.Selection();
             const auto colour =
                 keys.empty() ? std::nullopt : m_model->PickColor(m_colourSet, keys.front());
             if (!colour) {
                 Toast("Select the key to pick the colour of first");
                 return;
             }
             m_paintColour.set_rgba(ToRgba(*colour));
         })}));
    Name(m_coloursPicture, "Keyboard colours");
    page.append(m_coloursPicture);
    return page;
}

void ConfigWindow::ShowColours() {
    const PROFILE_DATA& profile = m_model->Profile();
    std::vector<Glib::ustring> names;
    for (int set = 0; set < kColorSetCount; ++set)
        names.push_back(
            Glib::ustring::compose("%1. %2", set + 1, ToUtf8(profile.Colors[set].LightName)));
    m_colourSetNames->splice(0, m_colourSetNames->get_n_items(), names);
    const guint copyTo = m_copySetTo->get_selected();
    m_copySetTo->set_model(Gtk::StringList::create(names));
    m_copySetTo->set_selected(copyTo < names.size() ? copyTo : 0);
    m_colourSets->set_selected(m_colourSet);
    m_colourSetName.set_text(ToUtf8(profile.Colors[m_colourSet].LightName));
    std::array<std::uint32_t, kPictureKeys> colours{};
    std::copy(std::begin(profile.Colors[m_colourSet].KeyColor),
              std::end(profile.Colors[m_colourSet].KeyColor), colours.begin());
    m_coloursPicture.SetColors(colours);
}

// ---------------------------------------------------------------- programs

Gtk::Widget& ConfigWindow::BuildProgramsPage() {
    Gtk::Box& page = Page();
    auto* intro = Gtk::make_managed<Gtk::Label>(
        "The keyboard switches to this slot when one of these programs comes to the front.");
    intro->set_xalign(0);
    intro->set_wrap(true);
    page.append(*intro);
    m_links.set_selection_mode(Gtk::SelectionMode::NONE);
    m_links.add_css_class("boxed-list");
    Name(m_links, "Linked programs");
    page.append(m_links);
    m_clashes.set_xalign(0);
    m_clashes.set_wrap(true);
    m_clashes.add_css_class("warning");
    page.append(m_clashes);

    auto link = [this](const std::string& path) {
        if (path.empty())
            return;
        const EditResult result = m_model->Link(FromUtf8(path));
        if (result == EditResult::Refused)
            Toast("All five links of this slot are taken; remove one first");
        else if (result == EditResult::Unchanged)
            Toast("That program is linked already");
        else
            Done(result, "Link");
    };
    m_running = &MakeDropDown({});
    m_running->set_enable_search(true);
    auto refresh = [this] {
        m_runningPaths = RunningPrograms();
        std::vector<Glib::ustring> items(m_runningPaths.begin(), m_runningPaths.end());
        m_running->set_model(Gtk::StringList::create(items));
    };
    refresh();
    page.append(Row("Running program", {m_running,
                                        &MakeButton("Link",
                                                    [this, link] {
                                                        const guint at = m_running->get_selected();
                                                        if (at < m_runningPaths.size())
                                                            link(m_runningPaths[at]);
                                                    }),
                                        &MakeButton("Refresh List", refresh)}));

    std::vector<Glib::ustring> apps;
    for (const auto& app : m_apps)
        apps.push_back(app->get_display_name());
    m_linkApp = &MakeDropDown(apps);
    m_linkApp->set_enable_search(true);
    page.append(Row("Installed application",
                    {m_linkApp,
                     &MakeButton("Link Application",
                                 [this, link] {
                                     const guint at = m_linkApp->get_selected();
                                     if (at >= m_apps.size())
                                         return;
                                     const std::string program =
                                         Glib::find_program_in_path(m_apps[at]->get_executable());
                                     if (program.empty())
                                         Toast("That application's program was not found");
                                     link(program);
                                 }),
                     &MakeButton("Link a File…", [this, link] {
                         m_chooser = Gtk::FileChooserNative::create("Program to Link", *this,
                                                                    Gtk::FileChooser::Action::OPEN,
                                                                    "_Link", "_Cancel");
                         m_chooser->signal_response().connect([this, link](int response) {
                             if (response == Gtk::ResponseType::ACCEPT)
                                 link(m_chooser->get_file()->get_path());
                         });
                         m_chooser->show();
                     })}));
    return page;
}

void ConfigWindow::ShowPrograms() {
    while (Gtk::Widget* row = m_links.get_first_child())
        m_links.remove(*row);
    const PROFILE_DATA& profile = m_model->Profile();
    int shown = 0;
    for (const auto& linkExe : profile.LinkExe) {
        const std::u16string path(linkExe, std::char_traits<char16_t>::length(linkExe));
        if (path.empty())
            continue;
        ++shown;
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->set_margin(6);
        auto* label = Gtk::make_managed<Gtk::Label>(ToUtf8(path));
        label->set_hexpand(true);
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        row->append(*label);
        auto& remove =
            MakeButton("Remove", [this, path] { Done(m_model->Unlink(path), "Remove link"); });
        Name(remove, "Remove " + ToUtf8(path));
        row->append(remove);
        m_links.append(*row);
    }
    if (shown == 0)
        m_links.append(*Gtk::make_managed<Gtk::Label>("No programs are linked to this slot."));

    Glib::ustring clashes;
    for (const LinkClash& clash : FindLinkClashes()) {
        if (std::find(clash.slots.begin(), clash.slots.end(), m_slot) == clash.slots.end())
            continue;
        Glib::ustring slots;
        for (int slot : clash.slots)
            slots += (slots.empty() ? "" : ", ") + Glib::ustring::format(slot);
        clashes += Glib::ustring::compose("%1 is linked in slots %2: slot %3 wins.\n",
                                          ToUtf8(clash.path), slots, clash.slots.front());
    }
    m_clashes.set_text(clashes);
    m_clashes.set_visible(!clashes.empty());
}

// ---------------------------------------------------------------- profiles

Gtk::Widget& ConfigWindow::BuildProfilesPage() {
    Gtk::Box& page = Page();
    auto rename = [this] {
        std::string why;
        const EditResult result = m_model->Rename(FromUtf8(m_profileName.get_text().raw()), why);
        if (result == EditResult::Refused)
            Toast("Cannot rename: " + why);
        else
            Done(result, "Rename", false);
    };
    m_profileName.signal_activate().connect(rename);
    page.append(Row("Profile name", {&m_profileName, &MakeButton("Rename", rename)}));

    m_duplicateTo = &MakeDropDown({"", "", "", "", "", ""});
    page.append(Row("Duplicate into slot",
                    {m_duplicateTo, &MakeButton("Duplicate", [this] {
                         const int target = static_cast<int>(m_duplicateTo->get_selected());
                         if (target == m_slot) {
                             Toast("Choose another slot to duplicate into");
                             return;
                         }
                         ProfileModel other(target, &m_history);
                         Done(other.CopyProfileFrom(m_slot), "Duplicate", false);
                     })}));

    page.append(Row(
        "Import or export",
        {&MakeButton("Import…",
                     [this] {
                         m_chooser = Gtk::FileChooserNative::create("Import Profile", *this,
                                                                    Gtk::FileChooser::Action::OPEN,
                                                                    "_Import", "_Cancel");
                         m_chooser->signal_response().connect([this](int response) {
                             if (response != Gtk::ResponseType::ACCEPT)
                                 return;
                             std::string why;
                             const EditResult result =
                                 m_model->Import(FromUtf8(m_chooser->get_file()->get_path()), why);
                             if (result == EditResult::Refused)
                                 Toast("Not imported: " + why);
                             else
                                 Done(result, "Import");
                         });
                         m_chooser->show();
                     }),
         &MakeButton("Export…", [this] {
             m_chooser = Gtk::FileChooserNative::create(
                 "Export Profile", *this, Gtk::FileChooser::Action::SAVE, "_Export", "_Cancel");
             m_chooser->set_current_name(m_model->Name().empty() ? "profile"
                                                                 : ToUtf8(m_model->Name()));
             m_chooser->signal_response().connect([this](int response) {
                 if (response != Gtk::ResponseType::ACCEPT)
                     return;
                 // The chooser has asked about a file that is there already.
                 if (m_model->Export(FromUtf8(m_chooser->get_file()->get_path()), true) !=
                     EditResult::Saved)
                     Toast("The profile could not be exported there");
             });
             m_chooser->show();
         })}));

    page.append(Row("Defaults", {&MakeButton("Reset Slot to Defaults", [this] {
                        Done(m_model->ResetToDefaults(), "Reset");
                    })}));
    return page;
}

void ConfigWindow::ShowProfiles() {
    m_profileName.set_text(ToUtf8(m_model->Name()));
    const auto names = SlotNames();
    std::vector<Glib::ustring> items;
    for (int slot = 0; slot < kSlots; ++slot)
        items.push_back(
            Glib::ustring::compose("%1: %2", slot, slot == 0 ? "PC Mode" : names[slot]));
    const guint selected = m_duplicateTo->get_selected();
    m_duplicateTo->set_model(Gtk::StringList::create(items));
    m_duplicateTo->set_selected(selected < kSlots ? selected : 0);
}

// ---------------------------------------------------------------- settings

Gtk::Widget& ConfigWindow::BuildSettingsPage() {
    Gtk::Box& page = Page();
    auto choices = [](Setting setting) {
        std::vector<Glib::ustring> items;
        for (int value = 0; value <= SettingMax(setting); ++value)
            items.push_back(SettingName(setting, value));
        return items;
    };
    auto write = [this](Setting setting, int value) {
        if (m_updating > 0)
            return;
        if (Done(WriteSetting(setting, value, &m_history), "Setting", false))
            TellOptions();
    };
    m_polling = &MakeDropDown(choices(Setting::PollingRate));
    m_polling->property_selected().signal_changed().connect([this, write] {
        write(Setting::PollingRate, static_cast<int>(m_polling->get_selected()));
    });
    page.append(Row("Polling interval", {m_polling}));
    m_keyMode = &MakeDropDown(choices(Setting::KeyMode));
    m_keyMode->property_selected().signal_changed().connect(
        [this, write] { write(Setting::KeyMode, static_cast<int>(m_keyMode->get_selected())); });
    page.append(Row("Key mode", {m_keyMode}));
    m_osdSlot.set_halign(Gtk::Align::START);
    m_osdSlot.property_active().signal_changed().connect(
        [this, write] { write(Setting::OsdOnSlotChange, m_osdSlot.get_active() ? 1 : 0); });
    page.append(Row("Show slot changes on screen", {&m_osdSlot}));
    m_osdEffect.set_halign(Gtk::Align::START);
    m_osdEffect.property_active().signal_changed().connect(
        [this, write] { write(Setting::OsdOnEffectChange, m_osdEffect.get_active() ? 1 : 0); });
    page.append(Row("Show lighting changes on screen", {&m_osdEffect}));
    m_osdColour = &MakeDropDown(choices(Setting::OsdColor));
    m_osdColour->property_selected().signal_changed().connect(
        [this, write] { write(Setting::OsdColor, static_cast<int>(m_osdColour->get_selected())); });
    page.append(Row("On-screen colour scheme", {m_osdColour}));
    m_syncMode.set_halign(Gtk::Align::START);
    m_syncMode.property_active().signal_changed().connect(
        [this, write] { write(Setting::SyncMode, m_syncMode.get_active() ? 1 : 0); });
    page.append(Row("Announce slot changes made on the keyboard", {&m_syncMode}));
    return page;
}

void ConfigWindow::ShowSettings() {
    m_polling->set_selected(ReadSetting(Setting::PollingRate));
    m_keyMode->set_selected(ReadSetting(Setting::KeyMode));
    m_osdSlot.set_active(ReadSetting(Setting::OsdOnSlotChange) != 0);
    m_osdEffect.set_active(ReadSetting(Setting::OsdOnEffectChange) != 0);
    m_osdColour->set_selected(ReadSetting(Setting::OsdColor));
    m_syncMode.set_active(ReadSetting(Setting::SyncMode) != 0);
}

} // namespace orv::config
