#include "programs/config/config_window.h"

#include "client/bug_report.h"
#include "i18n/translate.h"
#include "programs/config/about.h"
#include "programs/config/header_bar.h"

#include "base/wstr.h"
#include "editing/settings_model.h"
#include "messaging/messages.h"
#include "storage/ini_file.h"
#include "storage/paths.h"
#include "storage/profile_edit.h"
#include "storage/settings.h"

#include <malloc.h>

namespace orv::config {
namespace {

constexpr int kSlots = 6;
// Quiet for this long, the window has done what it started.
constexpr unsigned kTrimAfterMs = 1000;

} // namespace

ConfigWindow::ConfigWindow(const Glib::RefPtr<Gtk::Application>& app, const Timings& timings)
    : m_timings(timings) {
    set_application(app);
    set_title(_("Orvane Keyboard"));
    set_default_size(1180, 760);
    m_windowState.Restore(*this);
    m_notices.Listen(this);

    // The files first, so that the window edits them whether or not the
    // service comes; read only: the window writes nothing the user did not
    // change (a list the service's own read would add to config.ini).
    const int slot = CIniFile(SettingsFilePath()).ReadInt(u"Setting", u"Profile", 0);
    m_slot = slot >= 0 && slot < kSlots ? slot : 0;
    m_model = std::make_unique<ProfileModel>(m_slot, &m_history, &m_notices);
    m_toldPolling = ReadSetting(Setting::PollingRate);
    m_toldKeyMode = ReadSetting(Setting::KeyMode);

    AddActions(app);
    BuildPages();
    // The page shown when the window was last closed, if it still is one.
    m_pages->Choose(m_windowState.LastPage());
    signal_close_request().connect(
        [this] {
            m_windowState.Keep(*this, m_pages->InView());
            return false;
        },
        false);
    signal_realize().connect([this] {
        g_signal_connect(get_frame_clock()->gobj(), "after-paint",
                         G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                             static_cast<ConfigWindow*>(self)->AfterPaint();
                         }),
                         this);
    });
    OpenSlot(m_slot);
    m_folderWatch = std::make_unique<FolderWatch>([this] { OnFilesChanged(); });

    programs::ServiceEvents events;
    events.onService = [this](bool up) { OnService(up); };
    events.onState = [this](const programs::ServiceView&) { OnState(); };
    events.onChange = [this](programs::ServiceField field, const programs::ServiceView&) {
        OnChange(field);
    };
    events.onProfileChanged = [this](int changed) { OnProfileChanged(changed); };
    m_client.Watch(std::move(events));
}

ConfigWindow::~ConfigWindow() {
    m_viewIdle.disconnect();
    m_pagesIdle.disconnect();
    m_trim.disconnect();
    m_client.Unwatch();
    m_notices.Forget(this);
}

void ConfigWindow::AddActions(const Glib::RefPtr<Gtk::Application>& app) {
    struct WindowAction {
        const char* name;
        void (ConfigWindow::*run)();
        std::vector<Glib::ustring> accels;
        Glib::RefPtr<Gio::SimpleAction>* kept; // where the window keeps it, if it does
    };
    const WindowAction actions[] = {
        {"undo", &ConfigWindow::Undo, {"<Control>z"}, &m_undo},
        {"redo", &ConfigWindow::Redo, {"<Control><Shift>z"}, &m_redo},
        {"write", &ConfigWindow::Write, {}, &m_write},
        {"close", &ConfigWindow::close, {"<Control>w", "<Control>q"}, nullptr},
        // The primary menu's: the report for a bug report, as orvctl report gives it.
        {"copy-report", &ConfigWindow::CopyReport, {}, nullptr},
        {"shortcuts", &ConfigWindow::ShowShortcutsWindow, {"<Control>question"}, nullptr},
        {"about", &ConfigWindow::ShowAboutWindow, {}, nullptr},
    };
    for (const WindowAction& action : actions) {
        auto added = add_action(action.name, sigc::mem_fun(*this, action.run));
        if (!action.accels.empty())
            app->set_accels_for_action(Glib::ustring("win.") + action.name, action.accels);
        if (action.kept != nullptr)
            *action.kept = added;
    }
}

void ConfigWindow::BuildPages() {
    EditContext& context = *this;
    m_pages = std::make_unique<PageStack>(*this, context);
    m_pages->SignalChosen().connect([this] {
        // A page chosen is a page wanted, keyboard or not.
        if (!m_emptyDismissed && m_unreachable != Unreachable::No) {
            m_emptyDismissed = true;
            ShowUnreachable();
        }
        ReleaseFreedMemorySoon();
    });
    set_titlebar(MakeHeaderBar(m_pages->Stack()));

    m_stateBar = std::make_unique<StateBar>(context);
    m_stateBar->SignalSlotChosen().connect([this](int slot) { SelectSlot(slot); });
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    content->append(m_stateBar->Widget());
    content->append(*Gtk::make_managed<Gtk::Separator>());
    m_body.add(*Glib::wrap(GTK_WIDGET(m_pages->Stack())), "pages");
    m_body.add(m_emptyState.Widget(), "empty");
    m_body.set_visible_child("pages");
    m_body.set_vexpand(true);
    m_emptyState.SignalDismissed().connect([this] {
        m_emptyDismissed = true;
        ShowUnreachable();
    });
    content->append(m_body);
    m_toasts = ADW_TOAST_OVERLAY(adw_toast_overlay_new());
    adw_toast_overlay_set_child(m_toasts, GTK_WIDGET(content->gobj()));
    set_child(*Glib::wrap(GTK_WIDGET(m_toasts)));
}

void ConfigWindow::AfterPaint() {
    if (!m_firstFrameTold) {
        m_firstFrameTold = true;
        m_timings.Line("first-frame", m_timings.start);
        ShowPagesAfterFrame();
        ReleaseFreedMemorySoon();
    }
    if (m_redrawPending) {
        m_redrawPending = false;
        m_timings.Line("redraw", m_redrawSince);
    }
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

// ---------------------------------------------------------------- showing

void ConfigWindow::OnChanged(const ChangeNotice& notice) {
    ChangeNotice shown = notice;
    // Another slot's profile is seen here only by its name.
    if (notice.slot != ChangeNotice::kNoSlot && notice.slot != m_slot)
        shown.parts &= kChangedName;
    if (shown.parts == 0)
        return;
    m_redrawSince = Clock::now();
    m_redrawPending = true;
    m_pages->Take(shown);
    // Told from within an edit, under the data folder's lock: the pages read
    // the files they show once it is over, the one in view before the frame
    // is drawn, the others after it.
    if (!m_viewIdle.connected())
        m_viewIdle = Glib::signal_idle().connect(
            [this] {
                m_pages->ShowInView();
                return false;
            },
            G_PRIORITY_HIGH_IDLE);
    if (m_firstFrameTold)
        ShowPagesAfterFrame();
}

void ConfigWindow::ShowPagesAfterFrame() {
    if (!m_pagesIdle.connected())
        m_pagesIdle = Glib::signal_idle().connect(
            [this] {
                m_pages->ShowOutOfView();
                return false;
            },
            G_PRIORITY_LOW);
}

// Once the window is drawn, the memory that making it took for a while
// (styles read, text laid out, the accessibility tree walked) lies free in
// the heap, still the process's; it goes back to the system once things
// settle.
void ConfigWindow::ReleaseFreedMemorySoon() {
    m_trim.disconnect();
    m_trim = Glib::signal_timeout().connect(
        [] {
            malloc_trim(0);
            return false;
        },
        kTrimAfterMs, G_PRIORITY_LOW);
}

void ConfigWindow::ShowState() {
    const Glib::ustring reason = m_stateBar->Show(m_serviceFailed, m_match.Differs(m_slot));
    m_write->set_enabled(reason.empty());
    ShowUnreachable();
}

// In place of the pages while the keyboard cannot be reached, until the user
// goes to the pages; asked again when what keeps the keyboard away changes.
void ConfigWindow::ShowUnreachable() {
    Unreachable now = Unreachable::No;
    if (m_serviceFailed)
        now = Unreachable::NoService;
    else if (m_stateRead && m_client.ServiceUp() && !m_client.State().plugged)
        now = Unreachable::NoKeyboard;
    if (now != m_unreachable)
        m_emptyDismissed = false;
    m_unreachable = now;
    const bool show = now != Unreachable::No && !m_emptyDismissed;
    if (show)
        m_emptyState.Show(now, m_client.ServiceUp() ? m_client.State().access : "");
    m_body.set_visible_child(show ? "empty" : "pages");
}

void ConfigWindow::ShowHistory() {
    m_undo->set_enabled(m_history.CanUndo());
    m_redo->set_enabled(m_history.CanRedo());
}

// ---------------------------------------------------------------- service

void ConfigWindow::OnService(bool up) {
    if (!up) {
        m_serviceFailed = true;
        m_stateRead = false;
        m_match.ServiceGone();
    }
    ShowState();
}

void ConfigWindow::OnState() {
    m_serviceFailed = false;
    ReleaseFreedMemorySoon();
    m_stateRead = true;
    const int slot = m_client.State().slot;
    if (slot != m_slot && slot >= 0 && slot < kSlots) {
        OpenSlot(slot);
        return;
    }
    // A service that has just started may have written the files' defaults.
    m_model->Reload();
    NamesChanged();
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
        NamesChanged();
        return;
    }
    ShowState();
}

void ConfigWindow::NamesChanged() {
    m_notices.Tell(
        {ChangeNotice::kNoSlot, kChangedName | kChangedSettings, {}, ChangeNotice::kAllSets});
    ShowState();
}

void ConfigWindow::SelectSlot(int slot) {
    const programs::ServiceReply reply = m_client.SelectSlot(slot);
    if (!reply.ok && !reply.noService)
        Toast(Glib::ustring::compose(_("The keyboard did not take the slot: %1"), reply.error));
    OpenSlot(slot);
}

void ConfigWindow::OnFilesChanged() {
    if (m_model->Current())
        return;
    m_model->Reload();
    NamesChanged();
}

void ConfigWindow::OnProfileChanged(int slot) {
    if (slot != m_slot || !m_model)
        return;
    // The keyboard's own lighting keys, orvctl or the service changed the
    // file: show what it holds now, never what the window had.
    m_model->Reload();
    ShowState();
}

// ---------------------------------------------------------------- editing

void ConfigWindow::OpenSlot(int slot) {
    m_slot = slot;
    m_model = std::make_unique<ProfileModel>(slot, &m_history, &m_notices);
    m_notices.Tell({slot, kChangedEverything, {}, ChangeNotice::kAllSets});
    ShowState();
    ShowHistory();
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
            m_client.ReloadSoon();
        ShowState();
        ShowHistory();
        return true;
    case EditResult::Unchanged:
        return false;
    case EditResult::Stale:
        Toast(_("The profile was changed outside this window; it now shows what the file holds. "
                "Nothing was written."));
        m_model->Reload();
        ShowState();
        return false;
    case EditResult::Refused:
        /* TRANSLATORS: %1 is the name of the edit, as on its button ("Paint", "Rename"). */
        Toast(Glib::ustring::compose(_("%1: not possible"), what));
        return false;
    case EditResult::Failed:
        /* TRANSLATORS: %1 is the name of the edit, as on its button ("Paint", "Rename"). */
        Toast(Glib::ustring::compose(_("%1: the file could not be saved"), what));
        ShowHistory();
        return false;
    }
    return false;
}

void ConfigWindow::Undo() {
    StepHistory(m_history.Undo(), true);
}

void ConfigWindow::Redo() {
    StepHistory(m_history.Redo(), false);
}

void ConfigWindow::StepHistory(EditResult result, bool undo) {
    if (result == EditResult::Stale)
        Toast(undo ? _("Cannot undo: the file was changed outside this window since")
                   : _("Cannot redo: the file was changed outside this window since"));
    else if (result == EditResult::Failed)
        Toast(undo ? _("Cannot undo: the file could not be written")
                   : _("Cannot redo: the file could not be written"));
    // The step may have put back a profile, a name or a setting.
    m_model->Reload();
    m_notices.Tell(
        {ChangeNotice::kNoSlot, kChangedName | kChangedSettings, {}, ChangeNotice::kAllSets});
    if (result == EditResult::Saved) {
        m_match.Edited(m_slot);
        if (m_client.ServiceUp())
            m_client.ReloadSoon();
        TellOptions();
    }
    ShowState();
    ShowHistory();
}

void ConfigWindow::Write() {
    const programs::ServiceReply reply = m_client.Upload(true);
    if (reply.ok) {
        m_match.WriteAsked(m_slot, reply.queued);
        if (reply.queued)
            Toast(_("Writing once the keyboard's current work is done"));
    } else if (reply.noService) {
        Toast(_("The keyboard service is not running"));
    } else {
        Toast(Glib::ustring::compose(_("The keyboard service refused to write: %1"), reply.error));
    }
    ShowState();
}

void ConfigWindow::CopyReport() {
    const programs::BugReport report = programs::GatherBugReport(
        m_client.ServiceUp() ? &m_client.State() : nullptr, "config", ORV_VERSION);
    get_clipboard()->set_text(programs::BugReportText(report));
    Toast(_("Report for a bug report copied to the clipboard"));
}

void ConfigWindow::ShowAboutWindow() {
    const programs::ServiceView* service = m_client.ServiceUp() ? &m_client.State() : nullptr;
    const programs::BugReport report = programs::GatherBugReport(service, "config", ORV_VERSION);
    ShowAbout(*this, service, report.serviceVersion, programs::BugReportText(report));
}

void ConfigWindow::ShowShortcutsWindow() {
    ShowShortcuts(*this);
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

} // namespace orv::config
