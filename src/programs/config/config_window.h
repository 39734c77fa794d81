// The configuration window: the keyboard's state always in sight, six pages
// of editing on the profile files (through the editing layer in src/editing,
// under the data folder's lock), one undo history for the window's life, and
// the service reached over the bus (started by bus activation when needed).
// The window is the shell: its header and actions, the service's and the
// files' events, and when each page redraws what the change notices told it.
#pragma once

#include "client/service_client.h"
#include "editing/change_notice.h"
#include "editing/edit_history.h"
#include "editing/keyboard_match.h"
#include "editing/profile_model.h"
#include "programs/config/edit_context.h"
#include "programs/config/empty_state.h"
#include "programs/config/folder_watch.h"
#include "programs/config/page_stack.h"
#include "programs/config/state_bar.h"
#include "programs/config/window_state.h"

#include <adwaita.h>
#include <gtkmm.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace orv::config {

class ConfigWindow : public Gtk::ApplicationWindow, private EditContext, private ChangeListener {
public:
    ConfigWindow(const Glib::RefPtr<Gtk::Application>& app, const Timings& timings);
    ~ConfigWindow() override;

private:
    // EditContext.
    ProfileModel& Model() override { return *m_model; }
    int Slot() const override { return m_slot; }
    EditHistory& History() override { return m_history; }
    const ChangeNotices& Notices() const override { return m_notices; }
    programs::ServiceClient& Client() override { return m_client; }
    Gtk::Window& Window() override { return *this; }
    const Timings& Timing() const override { return m_timings; }
    void Toast(const Glib::ustring& text) override;
    bool Done(EditResult result, const Glib::ustring& what, bool profileEdit) override;
    void TellOptions() override;
    std::vector<Glib::ustring> SlotNames() override;

    // ChangeListener: every page notes what changed; the one in view redraws
    // now, the others right after the frame or when they come into view.
    void OnChanged(const ChangeNotice& notice) override;

    // The window's actions and their accelerators, in one table.
    void AddActions(const Glib::RefPtr<Gtk::Application>& app);
    void BuildPages();

    // The service.
    void OnService(bool up);
    void OnState();
    void OnChange(programs::ServiceField field);
    void OnProfileChanged(int slot);
    void SelectSlot(int slot);

    // Editing.
    void OpenSlot(int slot);
    void Undo();
    void Redo();
    // Shows what an undo or a redo left, and tells the service.
    void StepHistory(EditResult result, bool undo);
    void Write();
    void CopyReport();
    void ShowAboutWindow();
    void ShowShortcutsWindow();
    void OnFilesChanged();
    // The service's names may have changed (and, from a service just
    // started, the settings): the pages showing them are told.
    void NamesChanged();

    // Brings the pages out of view up to date once the frame is drawn.
    void ShowPagesAfterFrame();
    void ReleaseFreedMemorySoon();
    void ShowState();
    void ShowUnreachable();
    void ShowHistory();
    void AfterPaint();

    Timings m_timings;
    bool m_firstFrameTold = false;
    Clock::time_point m_redrawSince{};
    bool m_redrawPending = false;

    programs::ServiceClient m_client{true};
    bool m_serviceFailed = false;
    // Per slot: edits saved since the keyboard was last written.
    KeyboardMatch m_match;
    EditHistory m_history;
    ChangeNotices m_notices;
    std::unique_ptr<ProfileModel> m_model;
    int m_slot = 0;
    int m_toldPolling = -1, m_toldKeyMode = -1; // as the keyboard was last told

    WindowState m_windowState;
    Gtk::Stack m_body; // the pages, or the empty state in their place
    EmptyState m_emptyState;
    Unreachable m_unreachable = Unreachable::No;
    bool m_emptyDismissed = false;
    bool m_stateRead = false; // the service's whole state, not only its presence
    std::unique_ptr<PageStack> m_pages;
    std::unique_ptr<StateBar> m_stateBar;
    sigc::connection m_viewIdle, m_pagesIdle, m_trim;
    AdwToastOverlay* m_toasts = nullptr;
    std::unique_ptr<FolderWatch> m_folderWatch;
    Glib::RefPtr<Gio::SimpleAction> m_undo, m_redo, m_write;
};

} // namespace orv::config
