// The configuration window: the keyboard's state always in sight, six pages
// of editing on the profile files (through the editing layer in src/config,
// under the data folder's lock), one undo history for the window's life, and
// the service reached over the bus (started by bus activation when needed).
#pragma once

#include "config/edit_history.h"
#include "config/keyboard_match.h"
#include "config/profile_model.h"
#include "programs/common/service_client.h"
#include "programs/config/keyboard_picture.h"

#include <adwaita.h>
#include <gtkmm.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orv::config {

using Clock = std::chrono::steady_clock;

// Where the timing lines go (ORVANE_CONFIG_TIMINGS=1); null when off.
struct Timings {
    bool on = false;
    Clock::time_point start;
    void Line(const char* what, Clock::time_point since) const;
};

class ConfigWindow : public Gtk::ApplicationWindow {
public:
    ConfigWindow(const Glib::RefPtr<Gtk::Application>& app, const Timings& timings);
    ~ConfigWindow() override;

private:
    // Building.
    Gtk::Widget& BuildStateBar();
    Gtk::Widget& BuildKeysPage();
    Gtk::Widget& BuildLightingPage();
    Gtk::Widget& BuildColoursPage();
    Gtk::Widget& BuildProgramsPage();
    Gtk::Widget& BuildProfilesPage();
    Gtk::Widget& BuildSettingsPage();

    // The service.
    void OnService(bool up);
    void OnState();
    void OnChange(programs::ServiceField field);
    void OnProfileChanged(int slot);

    // Editing.
    void OpenSlot(int slot);
    bool Done(EditResult result, const Glib::ustring& what, bool profileEdit = true);
    void Toast(const Glib::ustring& text);
    void Undo();
    void Redo();
    // Shows what an undo or a redo left, and tells the service.
    void StepHistory(EditResult result, const char* what);
    void Write();
    void ChooseTargetKey();
    void TellOptions();
    void WatchFiles();
    void OnFilesChanged();

    // Showing. What the model holds is shown at once on the page in view;
    // the pages out of view are brought up to date right after the frame
    // (or when they come into view), so a change is drawn within one frame.
    void ShowAll();
    void ShowPage(const std::string& name);
    void ShowPagesOutOfView();
    void ShowState();
    void ShowKeys();
    void ShowLighting();
    void ShowColours();
    void ShowPrograms();
    void ShowProfiles();
    void ShowSettings();
    void ShowHistory();
    std::vector<Glib::ustring> SlotNames();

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
    std::unique_ptr<ProfileModel> m_model;
    int m_slot = 0;
    int m_colourSet = 0;
    int m_toldPolling = -1, m_toldKeyMode = -1; // as the keyboard was last told
    int m_updating = 0;                         // controls are being set from the model: no edits

    AdwViewStack* m_stack = nullptr;
    std::vector<std::string> m_pagesOutOfDate;
    sigc::connection m_pagesIdle;
    AdwToastOverlay* m_toasts = nullptr;
    std::vector<Glib::RefPtr<Gio::FileMonitor>> m_monitors;
    sigc::connection m_filesSettle;
    Glib::RefPtr<Gio::SimpleAction> m_undo, m_redo, m_write;

    // State.
    Gtk::Label m_connection, m_activity, m_differsLabel, m_writeReason;
    Gtk::ProgressBar m_progress;
    std::array<Gtk::ToggleButton*, 6> m_slotButtons{};

    // Keys.
    KeyboardPicture m_keysPicture{false};
    Gtk::Label m_assignment;
    std::unique_ptr<Gtk::Window> m_targetWindow;
    Gtk::DropDown* m_function = nullptr;
    Gtk::SpinButton* m_functionNumber = nullptr;
    Gtk::DropDown* m_keyApp = nullptr;
    std::vector<Glib::RefPtr<Gio::AppInfo>> m_apps;

    // Lighting.
    Gtk::DropDown* m_effect = nullptr;
    Gtk::SpinButton *m_option = nullptr, *m_level = nullptr;
    Gtk::ColorButton m_lightColour;

    // Key colours.
    KeyboardPicture m_coloursPicture{true};
    Gtk::DropDown* m_colourSets = nullptr;
    Glib::RefPtr<Gtk::StringList> m_colourSetNames;
    Gtk::Entry m_colourSetName;
    Gtk::DropDown* m_copySetTo = nullptr;
    Gtk::ColorButton m_paintColour;

    // Programs.
    Gtk::ListBox m_links;
    Gtk::Label m_clashes;
    Gtk::DropDown* m_running = nullptr;
    std::vector<std::string> m_runningPaths;
    Gtk::DropDown* m_linkApp = nullptr;

    // Profiles.
    Gtk::Entry m_profileName;
    Gtk::DropDown* m_duplicateTo = nullptr;
    Glib::RefPtr<Gtk::FileChooserNative> m_chooser;

    // Settings.
    Gtk::DropDown *m_polling = nullptr, *m_keyMode = nullptr, *m_osdColour = nullptr;
    Gtk::Switch m_osdSlot, m_osdEffect, m_syncMode;
};

} // namespace orv::config
