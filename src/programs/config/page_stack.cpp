/*
 * Builds the window's view stack from six pages. Each page sits in a scrolled window that stays
 * empty until the page is first shown. Take hands change notices to every page, and ShowInView or
 * ShowOutOfView then makes pages redraw. A page switch, whether from the switcher or a win.show-*
 * action, fires notify::visible-child-name. Its handler shows the newly visible page and then
 * emits the chosen signal. The stack is held by a sunk reference, and its handler is disconnected
 * before that reference is dropped.
 */
#include "programs/config/page_stack.h"

#include "i18n/translate.h"
#include "programs/config/colours_page.h"
#include "programs/config/keys_page.h"
#include "programs/config/lighting_page.h"
#include "programs/config/profiles_page.h"
#include "programs/config/programs_page.h"
#include "programs/config/settings_page.h"
#include "programs/config/widgets.h"

namespace orv::config {

PageStack::PageStack(Gtk::ApplicationWindow& window, EditContext& context)
    : m_stack(ADW_VIEW_STACK(adw_view_stack_new())) {
    // Sinks the floating reference, so the stack stays owned here until the destructor's unref.
    g_object_ref_sink(m_stack);
    struct PageInfo {
        std::unique_ptr<Page> page;
        const char* title;
        const char* icon;
    };
    PageInfo pages[] = {
        {std::make_unique<KeysPage>(context), _("Keys"), "input-keyboard-symbolic"},
        {std::make_unique<LightingPage>(context), _("Lighting"), "display-brightness-symbolic"},
        {std::make_unique<ColoursPage>(context), _("Key Colours"),
         "applications-graphics-symbolic"},
        {std::make_unique<ProgramsPage>(context), _("Programs"),
         "application-x-executable-symbolic"},
        {std::make_unique<ProfilesPage>(context), _("Profiles"), "document-open-symbolic"},
        {std::make_unique<SettingsPage>(context), _("Settings"), "preferences-system-symbolic"},
    };
    // Each page moves into m_pages in the same order as its scroller into m_scrollers, so one
    // index names both.
    for (PageInfo& info : pages) {
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_vexpand(true);
        Name(*scroller, info.title);
        AdwViewStackPage* stackPage = adw_view_stack_add_titled(
            m_stack, GTK_WIDGET(scroller->gobj()), info.page->Id(), info.title);
        adw_view_stack_page_set_icon_name(stackPage, info.icon);
        m_pages.push_back(std::move(info.page));
        m_scrollers.push_back(scroller);
    }
    for (std::size_t page = 0; page < m_pages.size(); ++page) {
        const std::string action = std::string("show-") + m_pages[page]->Id();
        // The lambda keeps the page's index and looks up its id when run; page 0 gets Alt+1 and
        // page 5 gets Alt+6.
        window.add_action(action, [this, page] { Choose(m_pages[page]->Id()); });
        window.get_application()->set_accels_for_action("win." + action,
                                                        {"<Alt>" + std::to_string(page + 1)});
    }
    g_signal_connect(m_stack, "notify::visible-child-name",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         auto* stack = static_cast<PageStack*>(self);
                         stack->ShowInView();
                         stack->m_chosen.emit();
                     }),
                     this);
}

PageStack::~PageStack() {
    // Disconnecting first keeps the handler from running on this object once it is gone, should
    // anything else still hold the stack.
    g_signal_handlers_disconnect_by_data(m_stack, this);
    g_object_unref(m_stack);
}

std::string PageStack::InView() const {
    const gchar* name = adw_view_stack_get_visible_child_name(m_stack);
    // Before any child is visible the name is null, and the first page's id is reported instead.
    return name != nullptr ? name : m_pages.front()->Id();
}

void PageStack::Choose(const std::string& name) {
    // A name no page has is ignored rather than passed on to the stack.
    if (adw_view_stack_get_child_by_name(m_stack, name.c_str()) != nullptr)
        adw_view_stack_set_visible_child_name(m_stack, name.c_str());
}

void PageStack::Take(const ChangeNotice& notice) {
    for (const auto& page : m_pages)
        page->Take(notice);
}

void PageStack::Show(std::size_t page) {
    // A null child marks a page that has not been made yet; its widgets go into the scroller only
    // on first show.
    if (m_scrollers[page]->get_child() == nullptr)
        m_scrollers[page]->set_child(m_pages[page]->Widget());
    m_pages[page]->Show();
}

void PageStack::ShowInView() {
    const std::string inView = InView();
    for (std::size_t page = 0; page < m_pages.size(); ++page) {
        // Pages are matched by id, so only the visible page is made and redrawn.
        if (inView == m_pages[page]->Id())
            Show(page);
    }
}

void PageStack::ShowOutOfView() {
    for (std::size_t page = 0; page < m_pages.size(); ++page) {
        // Pages never shown are skipped. Their pending notices stay gathered, and Widget marks
        // everything to be shown anyway when they are first made.
        if (m_scrollers[page]->get_child() != nullptr)
            m_pages[page]->Show();
    }
}

} // namespace orv::config
