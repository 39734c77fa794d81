#include "programs/config/keyboard_picture.h"

#include "base/wstr.h"
#include "device/key_names.h"
#include "device/key_tables.h"
#include "programs/config/key_layout.h"

#include <algorithm>
#include <cmath>

namespace orv::config {
namespace {

// A drag shorter than this is a click.
constexpr double kDragThreshold = 6.0;

// What a key shows: the keypad's keys without their "Num", which the
// picture's place of them says already; the full name is its tooltip and
// its name for screen readers.
Glib::ustring ShortName(const std::u16string& name) {
    if (name.size() > 3 && name.compare(0, 3, u"Num") == 0 && name != u"NumLock")
        return ToUtf8(name.substr(3));
    return ToUtf8(name);
}

} // namespace

KeyboardPicture::KeyboardPicture(bool swatches) {
    set_row_homogeneous(true);
    set_column_homogeneous(true);
    set_row_spacing(3);
    set_column_spacing(3);
    add_css_class("keyboard-picture");
    for (int key = 0; key < kPictureKeys; ++key) {
        const KeyCell cell = KeyCellOf(key);
        const int width = cell.width;
        const Glib::ustring name = ToUtf8(g_KeyNames[key]);
        auto* button = Gtk::make_managed<Gtk::ToggleButton>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        auto* label = Gtk::make_managed<Gtk::Label>(ShortName(g_KeyNames[key]));
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_max_width_chars(4 * width);
        label->add_css_class("caption");
        box->append(*label);
        auto* note = Gtk::make_managed<Gtk::Label>();
        note->set_ellipsize(Pango::EllipsizeMode::END);
        note->set_max_width_chars(4 * width);
        note->add_css_class("caption");
        note->add_css_class("dim-label");
        note->set_visible(false);
        box->append(*note);
        m_notes[key] = note;
        if (swatches) {
            auto* swatch = Gtk::make_managed<Gtk::DrawingArea>();
            swatch->set_content_height(8);
            swatch->set_draw_func(
                [this, key](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
                    const std::uint32_t c = m_colors[key];
                    cr->set_source_rgb((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                       ((c >> 16) & 0xFF) / 255.0);
                    cr->rectangle(0, 0, w, h);
                    cr->fill_preserve();
                    // A black key stays visible on a dark style, a white one on a light one.
                    cr->set_source_rgba(0.5, 0.5, 0.5, 0.8);
                    cr->set_line_width(1);
                    cr->stroke();
                });
            box->append(*swatch);
            m_swatches[key] = swatch;
        }
        button->set_child(*box);
        button->set_tooltip_text(name);
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()),
                                       GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
        button->signal_clicked().connect([this, key] { OnKeyClicked(key); });
        attach(*button, cell.column, cell.row, cell.width, 1);
        m_buttons[key] = button;
    }

    // Ctrl and Shift are read as the press happens, before the button's click.
    auto press = Gtk::GestureClick::create();
    press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    press->signal_pressed().connect([this, press = press.get()](int, double, double) {
        m_pressState = press->get_current_event_state();
    });
    add_controller(press);
    // From the keyboard: Ctrl+Space adds a key or takes it away, Shift+Space a range.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint, guint, Gdk::ModifierType state) {
            m_pressState = state;
            return false;
        },
        false);
    add_controller(keys);

    auto drag = Gtk::GestureDrag::create();
    drag->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    drag->signal_drag_begin().connect([this](double x, double y) {
        m_dragged = false;
        m_dragX = x;
        m_dragY = y;
    });
    drag->signal_drag_update().connect([this](double dx, double dy) {
        if (!m_dragged && std::hypot(dx, dy) < kDragThreshold)
            return;
        OnDragUpdate(m_dragX + dx, m_dragY + dy);
    });
    add_controller(drag);
}

int KeyboardPicture::KeyAt(double x, double y) {
    Gtk::Widget* hit = pick(x, y);
    for (; hit != nullptr && hit != this; hit = hit->get_parent()) {
        for (int key = 0; key < kPictureKeys; ++key) {
            if (m_buttons[key] == hit)
                return key;
        }
    }
    return -1;
}

void KeyboardPicture::OnDragUpdate(double x, double y) {
    if (!m_dragged) {
        // A drag starts a selection of its own unless Ctrl adds to the one there is.
        m_dragged = true;
        if ((m_pressState & Gdk::ModifierType::CONTROL_MASK) != Gdk::ModifierType::CONTROL_MASK)
            ClearSelection();
        const int first = KeyAt(m_dragX, m_dragY);
        if (first >= 0) {
            Mark(first);
            m_anchor = first;
        }
    }
    const int key = KeyAt(x, y);
    if (key >= 0)
        Mark(key);
    ShowSelection();
    m_selectionChanged.emit();
}

void KeyboardPicture::OnKeyClicked(int key) {
    if (m_showing)
        return;
    if (m_dragged) {
        // The click that ends a drag keeps what the drag selected.
        m_dragged = false;
        ShowSelection();
        return;
    }
    const auto state = m_pressState;
    m_pressState = {};
    const bool ctrl = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    if (shift && m_anchor >= 0) {
        if (!ctrl)
            ClearSelection();
        const int step = key >= m_anchor ? 1 : -1;
        for (int k = m_anchor;; k += step) {
            Mark(k);
            if (k == key)
                break;
        }
    } else if (ctrl) {
        if (m_order[key] != 0)
            m_order[key] = 0;
        else
            Mark(key);
        m_anchor = key;
    } else {
        ClearSelection();
        Mark(key);
        m_anchor = key;
    }
    ShowSelection();
    m_selectionChanged.emit();
}

void KeyboardPicture::ShowSelection() {
    m_showing = true;
    for (int key = 0; key < kPictureKeys; ++key)
        m_buttons[key]->set_active(m_order[key] != 0);
    m_showing = false;
}

std::vector<int> KeyboardPicture::Selection() const {
    std::vector<int> keys;
    for (int key = 0; key < kPictureKeys; ++key) {
        if (m_order[key] != 0)
            keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end(), [this](int a, int b) { return m_order[a] < m_order[b]; });
    return keys;
}

void KeyboardPicture::Mark(int key) {
    if (m_order[key] == 0)
        m_order[key] = ++m_sequence;
}

void KeyboardPicture::ClearSelection() {
    m_order.fill(0);
}

void KeyboardPicture::Select(const std::vector<int>& keys) {
    ClearSelection();
    for (int key : keys) {
        if (key >= 0 && key < kPictureKeys)
            Mark(key);
    }
    m_anchor = keys.empty() ? -1 : keys.front();
    ShowSelection();
    m_selectionChanged.emit();
}

void KeyboardPicture::SetColors(const std::array<std::uint32_t, kPictureKeys>& colors) {
    for (int key = 0; key < kPictureKeys; ++key) {
        if (m_colors[key] != colors[key] && m_swatches[key] != nullptr)
            m_swatches[key]->queue_draw();
    }
    m_colors = colors;
}

void KeyboardPicture::SetNote(int key, const Glib::ustring& note) {
    if (key < 0 || key >= kPictureKeys || m_notes[key]->get_text() == note)
        return;
    m_notes[key]->set_text(note);
    m_notes[key]->set_visible(!note.empty());
}

} // namespace orv::config
