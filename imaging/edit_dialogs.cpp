/*
 * Connects the controls of the editing dialogs to their models and settings. A dialog loads its
 * controls in OnInitDialog, passes clicks, typing and scrolling on in OnCommand and OnHScroll, and
 * takes the final values in OnOK. Resize, New and the tone dialogs close on OK only if their model
 * accepts the entries. Fill and Text work on copies and write the caller's settings on OK, so
 * leaving them otherwise changes nothing there. The swatch helpers are shared, and the control
 * numbers used here must match the dialog templates.
 */
#include "imaging/edit_dialogs.h"

#include <optional>

#include "win/gdi_dc.h"
#include "win/winbase.h"

namespace orv::imaging {

using win::BN_CLICKED;
using win::EN_CHANGE;

namespace {

win::COLORREF Ref(Rgb c) { return win::RGB(c.r, c.g, c.b); }

// A swatch: its colour (or its grey for grey pictures) framed with a black
// pen of its frame width, 2 while it has the focus.
bool DrawSwatch(const win::DRAWITEMSTRUCT& item, const ColourSwatch& swatch, bool greyImage) {
    win::CDC& dc = *item.hDC;
    // The fill covers the whole item, so it has to come before the frame.
    dc.FillRect(item.rcItem, win::CBrush(Ref(swatch.Shown(greyImage))));
    const int frame = swatch.FrameWidth((item.itemState & win::ODS_FOCUS) != 0);
    const win::RECT& r = item.rcItem;
    // Each pass draws a rectangle one unit further in, so a width of 2 gives insets 0 and 1.
    for (int i = 0; i < frame; ++i)
        dc.FrameRect(win::RECT{r.left + i, r.top + i, r.right - i, r.bottom - i}, win::CBrush(win::RGB(0, 0, 0)));
    return true;
}

// The grey ramp over the line art threshold: black at the left to white at
// the right, as the scroll bar below runs from 0 to 255.
void DrawRamp(const win::DRAWITEMSTRUCT& item) {
    const win::RECT& r = item.rcItem;
    const int w = r.width();
    for (int x = 0; x < w; ++x) {
        // Dividing by w - 1 makes the last column exactly 255; with 256 columns the grey equals x.
        // A single column would divide by zero, so it is drawn black.
        const int grey = w > 1 ? x * 255 / (w - 1) : 0;
        item.hDC->FillRect(win::RECT{r.left + x, r.top, r.left + x + 1, r.bottom}, win::CBrush(win::RGB(grey, grey, grey)));
    }
}

// A scroll bar notification as a step of a 0..255 level; nothing for the
// codes that do not move it.
std::optional<LevelScroll::Step> LevelStep(int code) {
    using S = LevelScroll::Step;
    switch (code) {
    case win::SB_LINEUP: return S::LineUp;
    case win::SB_LINEDOWN: return S::LineDown;
    case win::SB_PAGEUP: return S::PageUp;
    case win::SB_PAGEDOWN: return S::PageDown;
    // Both thumb codes count, so the level follows the drag and also takes the position where the
    // thumb is released.
    case win::SB_THUMBTRACK:
    case win::SB_THUMBPOSITION: return S::Thumb;
    default: return std::nullopt;
    }
}

// Scroll bar control ids, used to set the bars up and to recognise them in OnHScroll.
inline constexpr int kLineArtScroll = 101;
inline constexpr int kContrastScroll = 4003;

// Runs a swatch's click.
void ClickSwatch(ColourSwatch& swatch, const SwatchServices& s, DialogAlerts& alerts) {
    // Without a chooser or a custom colour table the click does nothing, and no low-memory alert
    // appears either.
    if (!s.chooser || !s.customColours) return;
    // A missing probe counts as enough memory.
    swatch.Click(!s.memoryProbe || s.memoryProbe(), *s.chooser, *s.customColours, alerts);
}

// Puts n in place of the first '^' of a label, so "^ pixels" with 320 becomes "320 pixels". Text
// without the mark comes back unchanged.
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

// The recording variant skips the size labels and entries here, as Show and Read do; the other
// controls are handled alike in both variants.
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

// Brings the buttons and their enabled states in line with the model. It leaves the size texts
// alone, so what the user has typed but not yet read into the model is not overwritten.
void CResizeDialog::Show() {
    CheckRadioButton(103, 104, model_.place ? 104 : 103);
    CheckRadioButton(105, 106, model_.topLeft ? 106 : 105);
    EnableDlgItem(105, model_.PlaceChoicesEnabled());
    EnableDlgItem(106, model_.PlaceChoicesEnabled());
    CheckDlgButton(107, model_.aspect);
    if (!recording_) {
        CheckRadioButton(111, 112, model_.other ? 112 : 111);
        EnableDlgItem(113, model_.SizeEntriesEnabled());
        EnableDlgItem(114, model_.SizeEntriesEnabled());
    }
}

// Takes just the two size texts, since OnCommand keeps the other choices up to date. For recording
// the model's texts stay as they were.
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
        // The model works out the width from its height text, so the typed height must be read
        // first. With a 400 x 300 picture and 150 typed, the width becomes 200. It is written back
        // here because Show does not refresh the entries.
        Read();
        model_.SetAspect(IsDlgButtonChecked(107) != 0);
        if (!recording_) SetDlgItemText(113, model_.widthText);
        break;
    case 108: {
        // A temporary swatch is enough, as the model holds the border colour. If the click is
        // refused or cancelled, the same colour is put back.
        ColourSwatch s(model_.border);
        ClickSwatch(s, swatch_, alerts_);
        model_.border = s.Colour();
        RedrawDlgItem(108);
        break;
    }
    default: return CModalDialog::OnCommand(id, code);
    }
    // One choice can enable or disable other controls, so they are all refreshed after a handled
    // click.
    Show();
    return true;
}

bool CResizeDialog::OnDrawItem(const win::DRAWITEMSTRUCT& item) {
    return item.CtlID == 108 && DrawSwatch(item, ColourSwatch(model_.border), swatch_.greyImage);
}

// When the model refuses an entry it raises the alert itself, and the dialog stays open with the
// text as typed.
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
    CheckRadioButton(103, 104, model_.other ? 104 : 103);
    EnableDlgItem(106, model_.SizeEntriesEnabled());
    EnableDlgItem(108, model_.SizeEntriesEnabled());
    CheckRadioButton(109, 110, model_.colour ? 109 : 110);
}

bool CNewDialog::OnCommand(int id, int code) {
    // OK and Cancel have ids below 103 and so reach the base class, which is what leads to OnOK.
    if (code != BN_CLICKED || id < 103 || id > 110) return CModalDialog::OnCommand(id, code);
    if (id == 103 || id == 104) model_.other = id == 104;
    if (id == 109 || id == 110) model_.colour = id == 109;
    Show();
    return true;
}

void CNewDialog::OnOK() {
    // Typing is not followed while the dialog is open, so the size texts are picked up here, just
    // before the check.
    model_.widthText = GetDlgItemText(106);
    model_.heightText = GetDlgItemText(108);
    if (model_.Ok(alerts_)) EndDialog(win::IDOK);
}

// --- Tone dialogs -------------------------------------------------------------

CToneDialog::CToneDialog(LineArtDialogModel& m, DialogAlerts& alerts, win::CWnd* parent)
    : CModalDialog(kDlgLineArt, parent), model_(m), lineArt_(&m), alerts_(alerts) {}
// Each constructor keeps the model twice: as the common base for Preview, Ok and Cancel, and in
// one typed pointer. Exactly one of the three pointers is set, and the methods below use it to
// tell which dialog is running.
CToneDialog::CToneDialog(PosterizeDialogModel& m, DialogAlerts& alerts, win::CWnd* parent)
    : CModalDialog(kDlgPosterize, parent), model_(m), posterize_(&m), alerts_(alerts) {}
CToneDialog::CToneDialog(ContrastDialogModel& m, DialogAlerts& alerts, win::CWnd* parent)
    : CModalDialog(kDlgContrast, parent), model_(m), contrast_(&m), alerts_(alerts) {}

bool CToneDialog::OnInitDialog() {
    if (lineArt_) {
        LimitDlgItemText(102, 3);
        SetDlgItemText(102, lineArt_->thresholdText);
        SetScrollRange(kLineArtScroll, 0, 255);
        SetScrollPos(kLineArtScroll, lineArt_->scroll);
    }
    if (posterize_) {
        // The rows must stay in the order of Choices, because the row number is used directly as
        // the model's selection.
        ListResetContent(101);
        for (const auto& c : PosterizeDialogModel::Choices()) ListAddString(101, c);
        ListSetCurSel(101, posterize_->selection);
    }
    if (contrast_) {
        // Five characters leave room for an adjustment of 10000, and three for a level of 255. The
        // limits cut the length only; the model still checks the range.
        LimitDlgItemText(4002, 5);
        LimitDlgItemText(4001, 3);
        SetDlgItemText(4002, contrast_->adjustmentText);
        SetDlgItemText(4001, contrast_->levelText);
        SetScrollRange(kContrastScroll, 0, 255);
        SetScrollPos(kContrastScroll, contrast_->scroll);
    }
    return true;
}

// Copies the controls of the running dialog into its model. The scroll value is not read, since it
// is kept in step by EditChanged, LevelChanged and Scrolled.
void CToneDialog::Read() {
    if (lineArt_) lineArt_->thresholdText = GetDlgItemText(102);
    if (posterize_) posterize_->selection = ListGetCurSel(101);
    if (contrast_) {
        contrast_->adjustmentText = GetDlgItemText(4002);
        contrast_->levelText = GetDlgItemText(4001);
    }
}

bool CToneDialog::OnCommand(int id, int code) {
    // Typing moves the scroll bar. The text is not written back, which would interfere with the
    // user's editing.
    if (lineArt_ && id == 102 && code == EN_CHANGE) {
        Read();
        lineArt_->EditChanged();
        SetScrollPos(kLineArtScroll, lineArt_->scroll);
        return true;
    }
    if (contrast_ && id == 4001 && code == EN_CHANGE) {
        Read();
        contrast_->LevelChanged();
        SetScrollPos(kContrastScroll, contrast_->scroll);
        return true;
    }
    // The Preview button has a different id in each of the three templates.
    const int preview = lineArt_ ? 1500 : posterize_ ? 104 : 4004;
    if (id == preview && code == BN_CLICKED) {
        // Without this the preview could work from values older than those on screen, for instance
        // a posterize choice that was just changed.
        Read();
        model_.Preview(alerts_);
        return true;
    }
    return CModalDialog::OnCommand(id, code);
}

void CToneDialog::OnHScroll(int code, int pos, int id) {
    const auto step = LevelStep(code);
    // Codes that do not move the level leave both the bar and the text as they are.
    if (!step) return;
    if (lineArt_ && id == kLineArtScroll) {
        // The model limits the new level and updates its text, and both controls are then set from
        // it, so bar and entry cannot drift apart. The position matters for thumb steps; the
        // others start from the current level.
        lineArt_->Scrolled(*step, pos);
        SetScrollPos(id, lineArt_->scroll);
        SetDlgItemText(102, lineArt_->thresholdText);
    }
    if (contrast_ && id == kContrastScroll) {
        contrast_->Scrolled(*step, pos);
        SetScrollPos(id, contrast_->scroll);
        SetDlgItemText(4001, contrast_->levelText);
    }
}

bool CToneDialog::OnDrawItem(const win::DRAWITEMSTRUCT& item) {
    // Item 900 is the ramp only in the line art dialog.
    if (!lineArt_ || item.CtlID != 900) return false;
    DrawRamp(item);
    return true;
}

void CToneDialog::OnOK() {
    Read();
    // If a preview has already run, Ok keeps that picture and stores the values; otherwise it
    // computes the result now. A value out of range keeps the dialog open.
    if (model_.Ok(alerts_)) EndDialog(win::IDOK);
}

void CToneDialog::OnCancel() {
    // Takes back what the previews did to the picture, so it must run on this way out.
    model_.Cancel();
    EndDialog(win::IDCANCEL);
}

// --- Fill ---------------------------------------------------------------------

CFillDialog::CFillDialog(FillSettings& settings, DialogAlerts& alerts, SwatchServices swatch, win::CWnd* parent)
    : CModalDialog(kDlgFill, parent), settings_(settings), top_(settings.top), bottom_(settings.bottom),
      alerts_(alerts), swatch_(std::move(swatch)) {}

// The gradient box is the one control to load; the swatches are painted from the dialog's own
// colour copies in OnDrawItem.
bool CFillDialog::OnInitDialog() {
    CheckDlgButton(105, settings_.gradient);
    return true;
}

bool CFillDialog::OnCommand(int id, int code) {
    if (code == BN_CLICKED && (id == 103 || id == 104)) {
        // Changes the dialog's copy, not the caller's settings, which are written in OnOK.
        ClickSwatch(id == 103 ? top_ : bottom_, swatch_, alerts_);
        RedrawDlgItem(id);
        return true;
    }
    return CModalDialog::OnCommand(id, code);
}

bool CFillDialog::OnDrawItem(const win::DRAWITEMSTRUCT& item) {
    if (item.CtlID != 103 && item.CtlID != 104) return false;
    return DrawSwatch(item, item.CtlID == 103 ? top_ : bottom_, swatch_.greyImage);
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
    // Closes with OK even if the entry was refused; Size() then still gives the size the dialog
    // was opened with.
    EndDialog(win::IDOK);
}

// --- Text ---------------------------------------------------------------------

CTextDialog::CTextDialog(TextSettings& settings, DialogAlerts& alerts, SwatchServices swatch, FontChooser* fonts,
                         win::CWnd* parent)
    : CModalDialog(kDlgText, parent), settings_(settings), font_(settings.font), size_(settings.size),
      colour_(settings.colour), alerts_(alerts), swatch_(std::move(swatch)), fonts_(fonts) {}

bool CTextDialog::OnInitDialog() {
    ListResetContent(5003);
    // The rows must follow the order of the TextAlign values, because the row number is converted
    // to and from that type.
    for (const char* a : {"Left", "Right", "Centre"}) ListAddString(5003, a);
    ListSetCurSel(5003, static_cast<int>(settings_.align));
    // Stored text has lone returns, which become return and line feed for the edit control.
    SetDlgItemText(5004, EditTextFromStored(settings_.text));
    SetDlgItemText(5005, FontDescription(font_, size_));
    CheckDlgButton(5006, settings_.antiAlias);
    return true;
}

void CTextDialog::ChangeFont() {
    // The probe comes first, so low memory is reported even when there is no font chooser.
    if (swatch_.memoryProbe && !swatch_.memoryProbe()) {
        alerts_.Alert(kAlertLowMemory);
        return;
    }
    if (!fonts_) return;
    // The chooser works on copies, so cancelling it keeps the current font and size even after a
    // refused attempt.
    TextFont f = font_;
    std::string sizeText = std::to_string(size_);
    int shown = size_;
    // Repeats until the size is accepted or the chooser is cancelled. The chosen font carries over
    // between rounds, and a refused size is replaced by the nearest limit: 201 raises the alert
    // and the chooser opens again with 200.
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
        RedrawDlgItem(5002);
        return true;
    }
    return CModalDialog::OnCommand(id, code);
}

bool CTextDialog::OnDrawItem(const win::DRAWITEMSTRUCT& item) {
    return item.CtlID == 5002 && DrawSwatch(item, colour_, swatch_.greyImage);
}

void CTextDialog::OnOK() {
    settings_.antiAlias = IsDlgButtonChecked(5006) != 0;
    settings_.colour = colour_.Colour();
    const int a = ListGetCurSel(5003);
    // With no row selected the list gives a negative index, which falls back to 0, the first row.
    settings_.align = static_cast<TextAlign>(a >= 0 && a <= 2 ? a : 0);
    // The conversion also cuts the text to the stored limits, so the settings can hold less than
    // was typed.
    settings_.text = StoredTextFromEdit(GetDlgItemText(5004));
    settings_.font = font_;
    settings_.size = size_;
    EndDialog(win::IDOK);
}

}  // namespace orv::imaging
