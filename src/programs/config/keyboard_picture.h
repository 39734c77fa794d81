// The keyboard as a picture: one focusable button per key, laid out from the
// key matrix (a key takes its matrix cell and the empty cells to its right),
// each named for screen readers by the key's name. Keys are selected one at a
// time, several with Ctrl (add or take away) or Shift (a range from the last
// one clicked), or by dragging across them.
#pragma once

#include <gtkmm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orv::config {

constexpr int kPictureKeys = 111;

class KeyboardPicture : public Gtk::Grid {
public:
    // With `swatches` each key shows its colour (SetColors) beside its name.
    explicit KeyboardPicture(bool swatches);

    // The selected key indexes, in the order they were selected.
    std::vector<int> Selection() const;
    void Select(const std::vector<int>& keys);
    sigc::signal<void()>& SignalSelectionChanged() { return m_selectionChanged; }

    // Colours 0xBBGGRR by key index.
    void SetColors(const std::array<std::uint32_t, kPictureKeys>& colors);
    // A short note under the key's name (its assignment); empty for none.
    void SetNote(int key, const Glib::ustring& note);

private:
    void OnKeyClicked(int key);
    void OnDragUpdate(double x, double y);
    int KeyAt(double x, double y);
    void ShowSelection();

    std::array<Gtk::ToggleButton*, kPictureKeys> m_buttons{};
    std::array<Gtk::Label*, kPictureKeys> m_notes{};
    std::array<Gtk::DrawingArea*, kPictureKeys> m_swatches{};
    std::array<std::uint32_t, kPictureKeys> m_colors{};
    void Mark(int key);
    void ClearSelection();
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
