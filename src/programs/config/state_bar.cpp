/*
 * Builds and refreshes the bar that shows the keyboard's state: the connection, the current
 * activity with a progress bar, one toggle per slot, and notes on whether the keyboard differs and
 * why it cannot be written. The constructor lays out the widgets once, and Show is called for each
 * refresh, rewriting the texts from the service client's state and the context's slot names. A
 * chosen slot reaches the owner through SignalSlotChosen. m_updating keeps Show's own changes to
 * the toggles from being reported as choices.
 */
#include "programs/config/state_bar.h"

#include "i18n/translate.h"
#include "programs/config/widgets.h"

#include <string>

namespace orv::config {

StateBar::StateBar(EditContext& context) : m_context(context) {
    m_bar.set_margin(10);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    m_connection.set_xalign(0);
    line->append(m_connection);
    m_activity.set_xalign(0);
    line->append(m_activity);
    m_progress.set_hexpand(true);
    m_progress.set_valign(Gtk::Align::CENTER);
    Name(m_progress, _("Upload progress"));
    line->append(m_progress);
    m_bar.append(*line);

    auto* slots = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    slots->add_css_class("linked");
    for (int slot = 0; slot < static_cast<int>(m_slots.size()); ++slot) {
        auto* button = Gtk::make_managed<Gtk::ToggleButton>();
        // Grouping every toggle with the first makes them exclusive, so activating one deactivates
        // the rest.
        if (slot > 0)
            button->set_group(*m_slots[0]);
        button->signal_toggled().connect([this, slot, button] {
            // A toggle being switched off emits nothing, and neither does any change made while
            // Show is setting the active slot.
            if (!m_updating && button->get_active())
                m_slotChosen.emit(slot);
        });
        slots->append(*button);
        m_slots[slot] = button;
    }
    m_bar.append(*slots);

    m_differs.set_text(_("The keyboard differs from the saved profile"));
    m_differs.add_css_class("warning");
    m_differs.set_xalign(0);
    m_writeReason.set_xalign(0);
    m_writeReason.add_css_class("dim-label");
    m_bar.append(m_differs);
    m_bar.append(m_writeReason);
}

Glib::ustring StateBar::Show(bool serviceFailed, bool differs) {
    programs::ServiceClient& client = m_context.Client();
    const auto& state = client.State();
    const bool up = client.ServiceUp();
    if (!up) {
        m_connection.set_text(serviceFailed
                                  ? _("The keyboard service is not running and could not be "
                                      "started; edits are still saved to the files")
                                  : _("Starting the keyboard service…"));
    } else if (state.plugged) {
        const std::string known = programs::KnownFirmware(state);
        const std::string firmware = known.empty() ? _("unknown") : known;
        m_connection.set_text(
            Glib::ustring::compose(_("Keyboard connected, firmware %1"), firmware));
    } else if (!state.access.empty()) {
        m_connection.set_text(
            Glib::ustring::compose(_("Keyboard found but not accessible: %1"), state.access));
    } else {
        m_connection.set_text(_("Keyboard not connected"));
    }
    // Activity counts only while the service is up. Otherwise it is empty, which clears the
    // activity text and hides the progress bar.
    const std::string activity = up ? state.activity : std::string();
    if (activity == "uploading") {
        m_activity.set_text(Glib::ustring::compose(
            /* TRANSLATORS: %1%% is the share written, as "40%". */
            _("Writing to the keyboard: %1%%"), state.progress));
        // progress is a percentage: 40 shows "40%" and fills the bar to 0.4.
        m_progress.set_fraction(state.progress / 100.0);
        m_progress.set_visible(true);
    } else if (activity == "plugging") {
        m_activity.set_text(_("Plugging in…"));
        m_progress.set_visible(false);
    } else {
        m_activity.set_text(up ? _("Idle") : "");
        m_progress.set_visible(false);
    }

    // names is indexed for every slot from 0 to 5, so it must hold at least six entries. Slot 0's
    // button reads "PC Mode", but its tooltip still uses names[0].
    const auto names = m_context.SlotNames();
    m_updating = true;
    for (int slot = 0; slot < static_cast<int>(m_slots.size()); ++slot) {
        const Glib::ustring label = slot == 0 ? Glib::ustring(_("PC Mode")) : names[slot];
        // Each change of a label is an event to screen readers.
        if (m_slots[slot]->get_label() != label) {
            m_slots[slot]->set_label(label);
            Name(*m_slots[slot], label);
        }
        const Glib::ustring tooltip = Glib::ustring::compose(_("Slot %1: %2"), slot, names[slot]);
        if (m_slots[slot]->get_tooltip_text() != tooltip)
            m_slots[slot]->set_tooltip_text(tooltip);
        // The button is set only when its state differs, so a button already in place is not
        // toggled again.
        if (m_slots[slot]->get_active() != (slot == m_context.Slot()))
            m_slots[slot]->set_active(slot == m_context.Slot());
    }
    m_updating = false;

    Glib::ustring reason;
    // The first failing condition in this order gives the reason. An empty reason means writing is
    // possible now, and it hides the label.
    if (!up)
        reason = _("Writing needs the keyboard service, which is not running");
    else if (!state.plugged)
        reason = _("Writing needs the keyboard plugged in");
    else if (activity == "uploading")
        reason = _("Writing…");
    m_writeReason.set_text(reason);
    m_writeReason.set_visible(!reason.empty());
    m_differs.set_visible(differs);
    return reason;
}

} // namespace orv::config
