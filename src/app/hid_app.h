// The service's application object: single instance, the two folders, and the
// hidden main window.
#pragma once

#include "app/service_api.h"
#include "framework/app.h"
#include "platform/kernel.h"

#include <memory>

namespace orv {

class CHidWnd;

constexpr const char16_t* kInstanceMutexName = u"Orvane_Hid_MUTEX";

class CHidApp : public CApp {
public:
    CHidApp();
    ~CHidApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    CHidWnd* MainWindow() const { return m_pHidWnd.get(); }
    // The main window's typed interface; none before the window is made and
    // after it is gone. Only on the service's thread.
    IServiceApi* Service() const;
    // The service's published state; there before the main window is made
    // and after it is gone, so clients on other threads can always read it.
    ServiceStateBoard& StateBoard() { return m_board; }

private:
    bool FixFolders();

    KernelHandle m_hMutex = 0;
    ServiceStateBoard m_board;
    std::unique_ptr<CHidWnd> m_pHidWnd;
};

// The executable's entry: runs the service on the installed platform and
// returns the process exit code.
int RunService();

} // namespace orv
