#include "imaging/edit_dialogs.h"

#include "win/winbase.h"

namespace orv::imaging {

using win::BN_CLICKED;
using win::EN_CHANGE;

namespace {

// Runs a swatch's click.
void ClickSwatch(ColourSwatch& swatch, const SwatchServices& s, DialogAlerts& alerts) {
    if (!s.chooser || !s.customColours) return;
    swatch.Click(!s.memoryProbe || s.memoryProbe(), *s.chooser, *s.customColours, alerts);
}

std::string WithNumber(std::string text, int n) {
    const auto at = text.find('^');
    if (at != std::string::npos) text.replace(at, 1, std::to_string(n));
    return text;
}

}  // namespace

// --- Resize -------------------------------------------------------------------

CResizeDialog::CResizeDialog(ResizeDialogModel& model, bool recording, int w, int h, DialogAlerts& alerts,
                             SwatchServices swatch, win::CWnd* parent)
    : CModalDialog(recording ? kDlgResizeForRecording : kDlgResize, parent), model_(model), recording_(recording),
      width_(w), height_(h), alerts_(alerts), swatch_(std::move(swatch)) {}

bool CResizeDialog::OnInitDialog() {
    if (!recording_) {
        SetDlgItemText(109, WithNumber(GetDlgItemText(109), width_));
        SetDlgItemText(110, WithNumber(GetDlgItemText(110), height_));
        SetDlgItemText(113, model_.widthText);
        SetDlgItemText(114, model_.heightText);
    }
    Show();
    return true;
}

void CResizeDialog::Show() {
    CheckDlgButton(103, !model_.place);
    CheckDlgButton(104, model_.place);
    CheckDlgButton(105, !model_.topLeft);
    CheckDlgButton(106, model_.topLeft);
    EnableDlgItem(105, model_.PlaceChoicesEnabled());
    EnableDlgItem(106, model_.PlaceChoicesEnabled());
    CheckDlgButton(107, model_.aspect);
    if (!recording_) {
        CheckDlgButton(111, !model_.other);
        CheckDlgButton(112, model_.other);
        EnableDlgItem(113, model_.SizeEntriesEnabled());
        EnableDlgItem(114, model_.SizeEntriesEnabled());
    }
}

void CResizeDialog::Read() {
    if (recording_) return;
    model_.widthText = GetDlgItemText(113);
    model_.heightText = GetDlgItemText(114);
}

bool CResizeDialog::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return CModalDialog::OnCommand(id, code);
    switch (id) {
    case 103: model_.place = false; break;
    case 104: model_.place = true; break;
    case 105: model_.topLeft = false; break;
    case 106: model_.topLeft = true; break;
    case 111: model_.other = false; break;
    case 112: model_.other = true; break;
    case 107:
        Read();
        model_.SetAspect(IsDlgButtonChecked(107) != 0);
        if (!recording_) SetDlgItemText(113, model_.widthText);
        break;
    case 108: {
        ColourSwatch s(model_.border);
        ClickSwatch(s, swatch_, alerts_);
        model_.border = s.Colour();
        break;
    }
    default: return CModalDialog::OnCommand(id, code);
    }
    Show();
    return true;
}

void CResizeDialog::OnOK() {
    Read();
    if (model_.Ok(alerts_)) EndDialog(win::IDOK);
}

// --- New ----------------------------------------------------------------------

CNewDialog::CNewDialog(NewDialogModel& model, DialogAlerts& alerts, win::CWnd* parent)
    : CModalDialog(kDlgNew, parent), model_(model), alerts_(alerts) {}

bool CNewDialog::OnInitDialog() {
    SetDlgItemText(106, model_.widthText);
    SetDlgItemText(108, model_.heightText);
    Show();
    return true;
}

void CNewDialog::Show() {
    CheckDlgButton(103, !model_.other);
    CheckDlgButton(104, model_.other);
    EnableDlgItem(106, model_.SizeEntriesEnabled());
    EnableDlgItem(108, model_.SizeEntriesEnabled());
    CheckDlgButton(109, model_.colour);
    CheckDlgButton(110, !model_.colour);
}

bool CNewDialog::OnCommand(int id, int code) {
    if (code != BN_CLICKED || id < 103 || id > 110) return CModalDialog::OnCommand(id, code);
    if (id == 103 || id == 104) model_.other = id == 104;
    if (id == 109 || id == 110) model_.colour = id == 109;
    Show();
    return true;
}

void CNewDialog::OnOK() {
    model_.widthText = GetDlgItemText(106);
    model_.heightText = GetDlgItemText(108);
    if (model_.Ok(alerts_)) EndDialog(win::IDOK);
}

// --- Tone dialogs -------------------------------------------------------------

CToneDialog::CToneDialog(LineArtDialogModel& m, DialogAlerts& alerts, win::CWnd* parent)
    : CModalDialog(kDlgLineArt, parent), model_(m), lineArt_(&m), alerts_(alerts) {}
CToneDialog::CToneDialog(PosterizeDialogModel& m, DialogAlerts& alerts, win::CWnd* parent)
    : CModalDialog(kDlgPosterize, parent), model_(m), posterize_(&m), alerts_(alerts) {}
CToneDialog::CToneDialog(ContrastDialogModel& m, DialogAlerts& alerts, win::CWnd* parent)
    : CModalDialog(kDlgContrast, parent), model_(m), contrast_(&m), alerts_(alerts) {}

bool CToneDialog::OnInitDialog() {
    if (lineArt_) SetDlgItemText(102, lineArt_->thresholdText);
    if (posterize_) {
        ListResetContent(101);
        for (const auto& c : PosterizeDialogModel::Choices()) ListAddString(101, c);
        ListSetCurSel(101, posterize_->selection);
    }
    if (contrast_) {
        SetDlgItemText(4002, contrast_->adjustmentText);
        SetDlgItemText(4001, contrast_->levelText);
    }
    return true;
}

void CToneDialog::Read() {
    if (lineArt_) lineArt_->thresholdText = GetDlgItemText(102);
    if (posterize_) posterize_->selection = ListGetCurSel(101);
    if (contrast_) {
        contrast_->adjustmentText = GetDlgItemText(4002);
        contrast_->levelText = GetDlgItemText(4001);
    }
}

bool CToneDialog::OnCommand(int id, int code) {
    if (lineArt_ && id == 102 && code == EN_CHANGE) {
        Read();
        lineArt_->EditChanged();
        return true;
    }
    const int preview = lineArt_ ? 1500 : posterize_ ? 104 : 4004;
    if (id == preview && code == BN_CLICKED) {
        Read();
        model_.Preview(alerts_);
        return true;
    }
    return CModalDialog::OnCommand(id, code);
}

void CToneDialog::OnOK() {
    Read();
    if (model_.Ok(alerts_)) EndDialog(win::IDOK);
}

void CToneDialog::OnCancel() {
    model_.Cancel();
    EndDialog(win::IDCANCEL);
}

// --- Fill ---------------------------------------------------------------------

CFillDialog::CFillDialog(FillSettings& settings, DialogAlerts& alerts, SwatchServices swatch, win::CWnd* parent)
    : CModalDialog(kDlgFill, parent), settings_(settings), top_(settings.top), bottom_(settings.bottom),
      alerts_(alerts), swatch_(std::move(swatch)) {}

bool CFillDialog::OnInitDialog() {
    CheckDlgButton(105, settings_.gradient);
    return true;
}

bool CFillDialog::OnCommand(int id, int code) {
    if (code == BN_CLICKED && (id == 103 || id == 104)) {
        ClickSwatch(id == 103 ? top_ : bottom_, swatch_, alerts_);
        return true;
    }
    return CModalDialog::OnCommand(id, code);
}

void CFillDialog::OnOK() {
    settings_.gradient = IsDlgButtonChecked(105) != 0;
    settings_.top = top_.Colour();
    settings_.bottom = bottom_.Colour();
    EndDialog(win::IDOK);
}

// --- Text size ----------------------------------------------------------------

CTextSizeDialog::CTextSizeDialog(int size, win::CWnd* parent) : CModalDialog(kDlgTextSize, parent), size_(size) {}

bool CTextSizeDialog::OnInitDialog() {
    SetDlgItemText(3, std::to_string(size_));
    return true;
}

void CTextSizeDialog::OnOK() {
    // Sizes outside the text tool's range are not taken.
    if (auto v = ReadEntry(GetDlgItemText(3), kTextSizeMin, kTextSizeMax)) size_ = *v;
    EndDialog(win::IDOK);
}

// --- Text ---------------------------------------------------------------------

CTextDialog::CTextDialog(TextSettings& settings, DialogAlerts& alerts, SwatchServices swatch, FontChooser* fonts,
                         win::CWnd* parent)
    : CModalDialog(kDlgText, parent), settings_(settings), font_(settings.font), size_(settings.size),
      colour_(settings.colour), alerts_(alerts), swatch_(std::move(swatch)), fonts_(fonts) {}

std::string CTextDialog::EditLineFromStored(const std::string& stored) {
    std::string out;
    for (char c : stored) out += c == '\r' ? '|' : c;
    if (!out.empty() && out.back() == '|') out.pop_back();
    return out;
}

std::string CTextDialog::StoredFromEditLine(const std::string& line) {
    std::string edit;
    for (char c : line) edit += c == '|' ? std::string("\r\n") : std::string(1, c);
    return StoredTextFromEdit(edit);
}

bool CTextDialog::OnInitDialog() {
    ListResetContent(5003);
    for (const char* a : {"Left", "Right", "Centre"}) ListAddString(5003, a);
    ListSetCurSel(5003, static_cast<int>(settings_.align));
    SetDlgItemText(5004, EditLineFromStored(settings_.text));
    SetDlgItemText(5005, FontDescription(font_, size_));
    CheckDlgButton(5006, settings_.antiAlias);
    return true;
}

void CTextDialog::ChangeFont() {
    if (swatch_.memoryProbe && !swatch_.memoryProbe()) {
        alerts_.Alert(kAlertLowMemory);
        return;
    }
    if (!fonts_) return;
    TextFont f = font_;
    std::string sizeText = std::to_string(size_);
    int shown = size_;
    while (fonts_->Choose(f, sizeText)) {
        if (auto v = CheckFontSize(sizeText, shown, alerts_)) {
            font_ = f;
            size_ = *v;
            break;
        }
        sizeText = std::to_string(shown);
    }
    SetDlgItemText(5005, FontDescription(font_, size_));
}

bool CTextDialog::OnCommand(int id, int code) {
    if (code == BN_CLICKED && id == 5001) {
        ChangeFont();
        return true;
    }
    if (code == BN_CLICKED && id == 5002) {
        ClickSwatch(colour_, swatch_, alerts_);
        return true;
    }
    return CModalDialog::OnCommand(id, code);
}

void CTextDialog::OnOK() {
    settings_.antiAlias = IsDlgButtonChecked(5006) != 0;
    settings_.colour = colour_.Colour();
    const int a = ListGetCurSel(5003);
    settings_.align = static_cast<TextAlign>(a >= 0 && a <= 2 ? a : 0);
    settings_.text = StoredFromEditLine(GetDlgItemText(5004));
    settings_.font = font_;
    settings_.size = size_;
    EndDialog(win::IDOK);
}

}  // namespace orv::imaging
