// The editing commands' dialogs over the Windows layer's dialog class. Each
// reads its controls into its model (dialog_models.h), lets the model decide,
// and shows what it asks for; the operations stay apart from them.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "imaging/dialog_models.h"
#include "imaging/paint_ops.h"
#include "win/dialog.h"

namespace orv::imaging {

// Dialog template ids.
inline constexpr int kDlgResize = 450;
inline constexpr int kDlgResizeForRecording = 460;
inline constexpr int kDlgNew = 470;
inline constexpr int kDlgLineArt = 433;
inline constexpr int kDlgPosterize = 1003;
inline constexpr int kDlgContrast = 1004;
inline constexpr int kDlgFill = 1002;
inline constexpr int kDlgText = 1000;
inline constexpr int kDlgTextSize = 4031;

// What a colour swatch button needs from the program.
struct SwatchServices {
    ColourChooser* chooser = nullptr;
    std::array<Rgb, 16>* customColours = nullptr;  // in the preferences
    bool greyImage = false;
    std::function<bool()> memoryProbe;  // the low-memory probe; empty: always fine
};

// "Resize Parameters" (450), or its variant before recording (460).
class CResizeDialog final : public win::CModalDialog {
public:
    CResizeDialog(ResizeDialogModel& model, bool recording, int currentWidth, int currentHeight,
                  DialogAlerts& alerts, SwatchServices swatch, win::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    bool OnDrawItem(const win::DRAWITEMSTRUCT& item) override;
    void OnOK() override;

private:
    void Show();
    void Read();
    ResizeDialogModel& model_;
    bool recording_;
    int width_, height_;
    DialogAlerts& alerts_;
    SwatchServices swatch_;
};

class CNewDialog final : public win::CModalDialog {
public:
    CNewDialog(NewDialogModel& model, DialogAlerts& alerts, win::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    void OnOK() override;

private:
    void Show();
    NewDialogModel& model_;
    DialogAlerts& alerts_;
};

// Line art (433), posterize (1003) and contrast (1004): Preview, OK and
// Cancel through the tone dialog model.
class CToneDialog final : public win::CModalDialog {
public:
    CToneDialog(LineArtDialogModel& model, DialogAlerts& alerts, win::CWnd* parent = nullptr);
    CToneDialog(PosterizeDialogModel& model, DialogAlerts& alerts, win::CWnd* parent = nullptr);
    CToneDialog(ContrastDialogModel& model, DialogAlerts& alerts, win::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    void OnHScroll(int code, int pos, int id) override;
    bool OnDrawItem(const win::DRAWITEMSTRUCT& item) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Read();
    ToneDialogModel& model_;
    LineArtDialogModel* lineArt_ = nullptr;
    PosterizeDialogModel* posterize_ = nullptr;
    ContrastDialogModel* contrast_ = nullptr;
    DialogAlerts& alerts_;
};

struct FillSettings {
    Rgb top{255, 255, 255};
    Rgb bottom{0, 0, 0};
    bool gradient = false;
};

class CFillDialog final : public win::CModalDialog {
public:
    CFillDialog(FillSettings& settings, DialogAlerts& alerts, SwatchServices swatch, win::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    bool OnDrawItem(const win::DRAWITEMSTRUCT& item) override;
    void OnOK() override;

private:
    FillSettings& settings_;
    ColourSwatch top_, bottom_;
    DialogAlerts& alerts_;
    SwatchServices swatch_;
};

// The size box's dialog (4031).
class CTextSizeDialog final : public win::CModalDialog {
public:
    explicit CTextSizeDialog(int size, win::CWnd* parent = nullptr);
    int Size() const { return size_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    int size_;
};

// The font chooser behind "&Change...": shows the chooser with the font and
// the size text, true on OK with both updated.
class FontChooser {
public:
    virtual ~FontChooser() = default;
    virtual bool Choose(TextFont& font, std::string& sizeText) = 0;
};

class CTextDialog final : public win::CModalDialog {
public:
    CTextDialog(TextSettings& settings, DialogAlerts& alerts, SwatchServices swatch, FontChooser* fonts,
                win::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    bool OnDrawItem(const win::DRAWITEMSTRUCT& item) override;
    void OnOK() override;

private:
    void ChangeFont();
    TextSettings& settings_;
    TextFont font_;
    int size_;
    ColourSwatch colour_;
    DialogAlerts& alerts_;
    SwatchServices swatch_;
    FontChooser* fonts_;
};

}  // namespace orv::imaging
