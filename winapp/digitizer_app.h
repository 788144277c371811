// The application object: start-up checks and order, the card with its
// demo-mode fallback, idle processing and shut-down.
#pragma once

#include "main_frame.h"
#include "win/app.h"
#include "win/dialog.h"

#include <memory>

namespace orv::winapp {

class CDigitizerApp : public win::CWinApp {
public:
    CDigitizerApp();
    ~CDigitizerApp() override;

    bool InitInstance() override;
    bool OnIdle(long count) override;
    int ExitInstance() override;

    CMainFrame* Frame() const;

    // The card at the preferences' base address, with alert 210 and the
    // setup dialog while it does not answer. False: the user cancelled.
    bool BringUpCard();
    void CreateSource(int type, int state);
    // False when the disk window could not be made (the frame is gone).
    bool CreateDiskWindow(int type, int state);

    // The source state: the last attachment state reported by the source.
    int16_t m_sourceState = 0;

private:
    void deleteStaleBackingFiles();
    std::unique_ptr<win::CModalDialog> splash_;
    bool prefsLoaded_ = false;
};

// Display kind from the screen's format when no display layer is installed.
int ClassifyScreen();

}  // namespace orv::winapp
