/*
 * A widget of its own that lays out one toggle button per key from g_KeyLayout, placed in quarter
 * units and scaled to the allocation. measure_vfunc derives height from width, so every key's
 * content fits, and size_allocate_vfunc places the buttons with the same rounding. The selection
 * lives in m_order as sequence stamps. A capture-phase click gesture and key controller store the
 * modifiers before a button's click, which OnKeyClicked then reads. A drag gesture marks keys
 * through OnDragUpdate. ShowSelection copies m_order into the buttons' toggle states, with
 * m_showing set so OnKeyClicked ignores those changes.
 */
#include "programs/config/keyboard_picture.h"

#include "editing/key_layout.h"

#include <algorithm>
#include <cmath>

namespace orv::config {
namespace {

// A drag shorter than this is a click.
constexpr double kDragThreshold = 6.0;
// Pixels between two keys.
constexpr int kKeyGap = 4;
// A key unit the picture asks for when it may choose (a dialog's first size);
// given more width it grows with it.
constexpr double kNaturalUnitCap = 48.0;

// A key's rectangle in pixels within the picture, with the gap already taken off.
struct KeyRect {
    int x, y, width, height;
};

// Where a key goes at `qx` by `qy` pixels a quarter unit. Both edges are
// rounded on their own, so that neighbours stay the same gap apart.
KeyRect RectOf(const KeyPlace& place, double qx, double qy) {
    // A quarter count times the pixel scale, rounded to the nearest pixel: 6 quarters at 10.3 px
    // is 61.8, which gives 62.
    const auto edge = [](int quarters, double scale) {
        return static_cast<int>(std::lround(quarters * scale));
    };
    const int left = edge(place.x, qx), right = edge(place.x + place.width, qx);
    const int top = edge(place.y, qy), bottom = edge(place.y + place.height, qy);
    // Half the gap goes on each side, and the size never falls below one pixel. Edges at 0 and 62
    // give x 2 and width 58.
    return {left + kKeyGap / 2, top + kKeyGap / 2, std::max(1, right - left - kKeyGap),
            std::max(1, bottom - top - kKeyGap)};
}

// The provider is added to the default display once per process. The static flag keeps each later
// picture from adding the same rules again.
void AddStyle() {
    static bool added = false;
    if (added)
        return;
    added = true;
    // A small key still shows its legend: the buttons' own padding and
    // minimum size are for buttons with words on them.
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".keyboard-picture > button { padding: 2px 3px; min-width: 0; "
                        "min-height: 0; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Runs when the picture's GType class is first set up, so every instance gets the group role.
void ClassInit(void* klass, void*) {
    gtk_widget_class_set_accessible_role(static_cast<GtkWidgetClass*>(klass),
                                         GTK_ACCESSIBLE_ROLE_GROUP);
}

} // namespace

KeyboardPictureClass::KeyboardPictureClass() : Glib::ExtraClassInit(ClassInit) {}

// Giving ObjectBase a type name makes glibmm register a GType of its own. KeyboardPictureClass
// comes before Gtk::Widget among the bases so that its class init is in place when that type is
// made.
KeyboardPicture::KeyboardPicture(bool swatches)
    : Glib::ObjectBase("OrvKeyboardPicture"), KeyboardPictureClass(), Gtk::Widget() {
    AddStyle();
    add_css_class("keyboard-picture");
    set_hexpand(true);
    // Each button is parented straight to this widget with set_parent, so measuring and placing
    // them is done here, and the destructor must unparent them.
    for (int key = 0; key < kPictureKeys; ++key) {
        const KeyPlace& place = g_KeyLayout[key];
        auto* button = Gtk::make_managed<Gtk::ToggleButton>();
        auto* legend = Gtk::make_managed<Gtk::Label>(place.legend);
        legend->set_ellipsize(Pango::EllipsizeMode::END);
        legend->set_justify(Gtk::Justification::CENTER);
        legend->add_css_class("caption");
        // Extra keys keep their legend but show it dimmed.
        if (place.extra)
            legend->add_css_class("dim-label");
        legend->set_valign(Gtk::Align::CENTER);
        button->set_child(*legend);
        m_buttons[key] = button;
        m_legends[key] = legend;
        if (swatches) {
            auto* swatch = Gtk::make_managed<Gtk::DrawingArea>();
            swatch->set_content_height(8);
            // The colour is read from m_colors when drawing, so SetColors only has to queue a
            // redraw. The low byte is red: 0x0000FF draws pure red.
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
            // This swaps the button's child for a box on the key's first extra, with the swatch
            // appended after the legend.
            BoxOf(key).append(*swatch);
            m_swatches[key] = swatch;
        }
        button->set_tooltip_text(place.name);
        // Screen readers get the full name, while the button shows only the short legend.
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()),
                                       GTK_ACCESSIBLE_PROPERTY_LABEL, place.name, -1);
        button->signal_clicked().connect([this, key] { OnKeyClicked(key); });
        button->set_parent(*this);
    }

    // Ctrl and Shift are read as the press happens, before the button's click.
    auto press = Gtk::GestureClick::create();
    press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // A raw pointer, not the RefPtr, is captured, since a handler holding its own gesture would
    // keep that gesture alive.
    press->signal_pressed().connect([this, press = press.get()](int, double, double) {
        m_pressState = press->get_current_event_state();
    });
    add_controller(press);
    // From the keyboard: Ctrl+Space adds a key or takes it away, Shift+Space a range.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Returning false lets the press go on to the focused button. Its Space then clicks it with
    // this state already stored.
    keys->signal_key_pressed().connect(
        [this](guint, guint, Gdk::ModifierType state) {
            m_pressState = state;
            return false;
        },
        false);
    add_controller(keys);

    auto drag = Gtk::GestureDrag::create();
    drag->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The start point is in the picture's coordinates, and updates give offsets from it.
    drag->signal_drag_begin().connect([this](double x, double y) {
        m_dragged = false;
        m_dragX = x;
        m_dragY = y;
    });
    drag->signal_drag_update().connect([this](double dx, double dy) {
        // Small moves are ignored until the drag starts: an offset of 3 by 4 has a length of 5,
        // below 6. Once a drag has started, every update counts.
        if (!m_dragged && std::hypot(dx, dy) < kDragThreshold)
            return;
        OnDragUpdate(m_dragX + dx, m_dragY + dy);
    });
    add_controller(drag);
}

// A key holds its legend alone until it has more to show: most keys never
// do, and a keyboard's worth of widgets that are never seen is memory held.
Gtk::Box& KeyboardPicture::BoxOf(int key) {
    if (auto* box = dynamic_cast<Gtk::Box*>(m_buttons[key]->get_child()))
        return *box;
    // The legend stays first in the box, so a note inserted after it comes before the swatch that
    // the constructor appended.
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    box->set_valign(Gtk::Align::CENTER);
    // Held while the button gives it up and the box takes it.
    g_object_ref(m_legends[key]->gobj());
    m_buttons[key]->unset_child();
    box->append(*m_legends[key]);
    g_object_unref(m_legends[key]->gobj());
    m_buttons[key]->set_child(*box);
    return *box;
}

// Children attached with set_parent have to be unparented before the widget goes.
KeyboardPicture::~KeyboardPicture() {
    for (Gtk::ToggleButton* button : m_buttons) {
        if (button != nullptr)
            button->unparent();
    }
}

// Height for width: the keys keep the board's proportions at any width, and
// grow taller only where their content would not fit.
Gtk::SizeRequestMode KeyboardPicture::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

// For each key, its content width plus the gap and one rounding pixel is spread over the key's
// width in units, and the largest result wins. With four quarters to a unit, 40 px of content on a
// 6-quarter key gives 45 × 4 / 6 = 30 px per unit.
double KeyboardPicture::MinimumUnit(bool natural) const {
    double unit = 0;
    for (int key = 0; key < kPictureKeys; ++key) {
        int minimum = 0, wanted = 0, ignored = 0;
        m_buttons[key]->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, wanted, ignored,
                                ignored);
        const int width = (natural ? wanted : minimum) + kKeyGap + 1;
        unit = std::max(unit, width * double(kQuartersPerUnit) / g_KeyLayout[key].width);
    }
    return unit;
}

void KeyboardPicture::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                    int& natural, int& minimumBaseline,
                                    int& naturalBaseline) const {
    // The picture reports no baseline.
    minimumBaseline = naturalBaseline = -1;
    const double units = double(kLayoutWidth) / kQuartersPerUnit;
    const double leastUnit = MinimumUnit(false);
    const int leastWidth = static_cast<int>(std::ceil(leastUnit * units));
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = leastWidth;
        // The natural unit is the content's natural unit capped at 48, but never below the least
        // one. With a least unit of 30 and a natural unit of 60, the result is 48.
        const double unit = std::max(leastUnit, std::min(MinimumUnit(true), kNaturalUnitCap));
        natural = std::max(minimum, static_cast<int>(std::ceil(unit * units)));
        return;
    }
    // Keys start square at the width given, and never narrower than the least width, even when
    // asked for less.
    const double qx = std::max(forSize, leastWidth) / double(kLayoutWidth);
    double qy = qx;
    for (int key = 0; key < kPictureKeys; ++key) {
        const KeyPlace& place = g_KeyLayout[key];
        int least = 0, wanted = 0, ignored = 0;
        m_buttons[key]->measure(Gtk::Orientation::HORIZONTAL, -1, least, wanted, ignored, ignored);
        // Each key is measured for height at the width it will really get. Any key that needs more
        // height raises qy for the whole board.
        const int width = std::max(RectOf(place, qx, qx).width, least);
        m_buttons[key]->measure(Gtk::Orientation::VERTICAL, width, least, wanted, ignored, ignored);
        // One pixel more for the rounding of the key's edges.
        qy = std::max(qy, (least + kKeyGap + 1) / double(place.height));
    }
    // Minimum and natural are the same, since one height fits the given width.
    minimum = natural = static_cast<int>(std::ceil(qy * kLayoutHeight));
}

void KeyboardPicture::size_allocate_vfunc(int width, int height, int) {
    // The scales are separate across and down, so the extra height that measure asked for
    // stretches the keys down.
    const double qx = width / double(kLayoutWidth), qy = height / double(kLayoutHeight);
    for (int key = 0; key < kPictureKeys; ++key) {
        const KeyRect r = RectOf(g_KeyLayout[key], qx, qy);
        m_buttons[key]->size_allocate(Gtk::Allocation(r.x, r.y, r.width, r.height), -1);
    }
}

// pick finds the deepest widget, such as a legend inside a box, so the loop climbs the parents to
// a button. A gap or a point outside gives -1.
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

// Keys are only ever added while dragging, so going back over a key does not unmark it.
void KeyboardPicture::OnDragUpdate(double x, double y) {
    if (!m_dragged) {
        // A drag starts a selection of its own unless Ctrl adds to the one there is.
        m_dragged = true;
        if ((m_pressState & Gdk::ModifierType::CONTROL_MASK) != Gdk::ModifierType::CONTROL_MASK)
            ClearSelection();
        // The key under the drag's start point is marked first and becomes the anchor for a later
        // Shift click.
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
    // A drag that ended on a button is followed by that button's click. The click is swallowed
    // here, and ShowSelection restores the toggle state the click flipped.
    if (m_dragged) {
        // The click that ends a drag keeps what the drag selected.
        m_dragged = false;
        ShowSelection();
        return;
    }
    // The state is cleared so that a later click arriving without a press does not inherit old
    // modifiers.
    const auto state = m_pressState;
    m_pressState = {};
    const bool ctrl = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    // The range follows key index order from the anchor, and the anchor stays put. With the anchor
    // at 10, a click on 7 marks 10, 9, 8 and 7 in that order.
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
        // Ctrl removes a key by zeroing its stamp, or adds it with a new stamp. Either way the key
        // becomes the anchor.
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

// m_showing tells OnKeyClicked to ignore anything caused by setting the buttons' states here.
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
    // Keys are ordered by stamp: marking 7, then 3, then 9 returns 7, 3, 9.
    std::sort(keys.begin(), keys.end(), [this](int a, int b) { return m_order[a] < m_order[b]; });
    return keys;
}

// Only an unmarked key gets a stamp, so marking a key again keeps its place in the order. The
// counter is never reset.
void KeyboardPicture::Mark(int key) {
    if (m_order[key] == 0)
        m_order[key] = ++m_sequence;
}

void KeyboardPicture::ClearSelection() {
    // The anchor and the counter are left as they are.
    m_order.fill(0);
}

// Indexes outside the picture are skipped, and the anchor becomes the first key given. The signal
// is emitted here too, just as for a user's selection.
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
    // Only keys whose colour changed and that have a swatch are redrawn. queue_draw only schedules
    // a draw, so it sees m_colors as assigned below.
    for (int key = 0; key < kPictureKeys; ++key) {
        if (m_colors[key] != colors[key] && m_swatches[key] != nullptr)
            m_swatches[key]->queue_draw();
    }
    m_colors = colors;
}

void KeyboardPicture::SetNote(int key, const Glib::ustring& note,
                              const Glib::ustring& description) {
    if (key < 0 || key >= kPictureKeys)
        return;
    // The note label is created on the key's first non-empty note. An empty note before then
    // creates nothing.
    if (m_notes[key] == nullptr && !note.empty()) {
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->add_css_class("caption");
        label->add_css_class("dim-label");
        BoxOf(key).insert_child_after(*label, *m_legends[key]);
        m_notes[key] = label;
    }
    if (m_notes[key] != nullptr && m_notes[key]->get_text() != note) {
        // An empty note hides the label instead of removing it.
        m_notes[key]->set_text(note);
        m_notes[key]->set_visible(!note.empty());
    }
    // An unchanged description leaves the tooltip and the accessible description alone. A changed
    // one gives a tooltip of "Name: description", or just the name when it is empty.
    if (m_descriptions[key] == description)
        return;
    m_descriptions[key] = description;
    const Glib::ustring name = g_KeyLayout[key].name;
    m_buttons[key]->set_tooltip_text(description.empty() ? name : name + ": " + description);
    gtk_accessible_update_property(GTK_ACCESSIBLE(m_buttons[key]->gobj()),
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, description.c_str(), -1);
}

} // namespace orv::config
