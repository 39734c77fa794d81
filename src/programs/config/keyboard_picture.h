// The keyboard as a picture of its true shape (config/key_layout.h), scaled
// to the width it is given: one focusable button per key showing its keycap
// legend, named for screen readers and in its tooltip by the key's full
// name. Keys are selected one at a time, several with Ctrl (add or take
// away) or Shift (a range from the last one clicked), or by dragging across
// them.
#pragma once

#include <glibmm/extraclassinit.h>
#include <gtkmm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orv::config {

constexpr int kPictureKeys = 111;

// Gives the picture a class of its own: a group of buttons to screen readers.
class KeyboardPictureClass : public Glib::ExtraClassInit {
protected:
    KeyboardPictureClass();
};

class KeyboardPicture : public KeyboardPictureClass, public Gtk::Widget {
public:
    // With `swatches` each key shows its colour (SetColors) under its legend.
    explicit KeyboardPicture(bool swatches);
    ~KeyboardPicture() override;

    // The selected key indexes, in the order they were selected.
    std::vector<int> Selection() const;
    void Select(const std::vector<int>& keys);
    sigc::signal<void()>& SignalSelectionChanged() { return m_selectionChanged; }

    // Colours 0xBBGGRR by key index.
    void SetColors(const std::array<std::uint32_t, kPictureKeys>& colors);
    // What the key does when not its own function: a short note under its
    // legend ("→ B"), and the whole of it for its tooltip and screen
    // readers; both empty for none.
    void SetNote(int key, const Glib::ustring& note, const Glib::ustring& description = {});

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void OnKeyClicked(int key);
    void OnDragUpdate(double x, double y);
    int KeyAt(double x, double y);
    void ShowSelection();
    void Mark(int key);
    void ClearSelection();
    // The narrowest a key unit may be for every key's content to fit.
    double MinimumUnit(bool natural) const;

    std::array<Gtk::ToggleButton*, kPictureKeys> m_buttons{};
    Gtk::Box& BoxOf(int key);

    std::array<Gtk::Label*, kPictureKeys> m_legends{};
    std::array<Gtk::Label*, kPictureKeys> m_notes{}; // made with a key's first note
    std::array<Glib::ustring, kPictureKeys> m_descriptions{};
    std::array<Gtk::DrawingArea*, kPictureKeys> m_swatches{};
    std::array<std::uint32_t, kPictureKeys> m_colors{};
    std::array<unsigned, kPictureKeys> m_order{}; // 0: not selected; else when it was
    unsigned m_sequence = 0;
    int m_anchor = -1;
    bool m_showing = false;
    bool m_dragged = false;
    double m_dragX = 0, m_dragY = 0;
    Gdk::ModifierType m_pressState{};
    sigc::signal<void()> m_selectionChanged;
};

} // namespace orv::config
