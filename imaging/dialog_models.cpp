/*
 * Holds the decisions of the editing dialogs, with text entries going through ReadEntry and alerts
 * through DialogAlerts. The size dialogs change a copy of their settings and keep it when OK
 * succeeds. The tone dialogs share one protocol: Apply checks the entries and passes them to the
 * operation, Do runs it, and Store reads the accepted values back for the next time. The rest
 * converts text between its stored and edited forms, checks font sizes and handles the colour
 * swatch.
 */
#include "imaging/dialog_models.h"

#include <algorithm>
#include <charconv>

namespace orv::imaging {

// Spaces around the number are dropped, but the rest must be digits with an optional minus sign: "
// 12 " gives 12, while "1 2", "+5" and an empty entry give nothing.
std::optional<int> ReadEntry(std::string_view text, int lo, int hi) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<int> CheckEntry(std::string_view text, int lo, int hi, DialogAlerts& alerts) {
    auto v = ReadEntry(text, lo, hi);
    if (!v) alerts.RangeAlert(lo, hi);
    return v;
}

namespace {

// Both size entries of a dialog, 8 to 1500; the first bad one shows alert 202.
bool CheckSize(std::string_view widthText, std::string_view heightText, DialogAlerts& alerts, int& width, int& height) {
    // Stops at the first bad entry, so one OK shows one alert. The outputs are written after both
    // entries have passed.
    const auto w = CheckEntry(widthText, kSizeMin, kSizeMax, alerts);
    if (!w) return false;
    const auto h = CheckEntry(heightText, kSizeMin, kSizeMax, alerts);
    if (!h) return false;
    width = *w;
    height = *h;
    return true;
}

}  // namespace

// --- Resize -------------------------------------------------------------------

ResizeDialogModel::ResizeDialogModel(const ResizeSettings& s, int currentWidth, int currentHeight, bool recording)
    : place(s.mode != ResizeMode::Resize), topLeft(s.mode == ResizeMode::PlaceTopLeft), aspect(s.aspect),
      border(s.border), other(!s.recordingSize), widthText(std::to_string(s.width)),
      heightText(std::to_string(s.height)), currentWidth_(currentWidth), currentHeight_(currentHeight),
      recording_(recording), result_(s) {}

// The width is rounded to the nearest pixel: for a 640 x 480 picture a height of 240 gives 320.
// The height is read with a wider range than OK allows, so a height of 1500 puts 2000 in the
// width, which OK then refuses.
void ResizeDialogModel::SetAspect(bool on) {
    aspect = on;
    if (!on || !other || currentHeight_ <= 0) return;
    if (auto h = ReadEntry(heightText, 0, 32767))
        widthText = std::to_string(static_cast<int>(static_cast<double>(currentWidth_) * *h / currentHeight_ + 0.5));
}

bool ResizeDialogModel::Ok(DialogAlerts& alerts) {
    // Works on a copy, so a refused entry leaves the result untouched. When the size entries are
    // disabled, the stored width and height are carried over.
    ResizeSettings r = result_;
    if (SizeEntriesEnabled() && !CheckSize(widthText, heightText, alerts, r.width, r.height)) return false;
    r.border = border;
    r.aspect = aspect;
    r.mode = !place ? ResizeMode::Resize : topLeft ? ResizeMode::PlaceTopLeft : ResizeMode::PlaceCentre;
    // The recording variant stores true whatever other says.
    r.recordingSize = recording_ || !other;
    result_ = r;
    return true;
}

// --- New ----------------------------------------------------------------------

NewDialogModel::NewDialogModel(const NewImageSettings& s)
    : other(!s.recordingSize), widthText(std::to_string(s.width)), heightText(std::to_string(s.height)),
      colour(s.typeChoice == 3), result_(s) {}

bool NewDialogModel::Ok(DialogAlerts& alerts) {
    NewImageSettings r = result_;
    if (other && !CheckSize(widthText, heightText, alerts, r.width, r.height)) return false;
    r.recordingSize = !other;
    // Writes 3 or 0; a stored choice other than 3 opened the dialog as monochrome.
    r.typeChoice = colour ? 3 : 0;
    result_ = r;
    return true;
}

// --- Tone dialogs -------------------------------------------------------------

int LevelScroll::Move(int position, Step step, int thumb) {
    switch (step) {
    case Step::LineUp: position -= 1; break;
    case Step::LineDown: position += 1; break;
    case Step::PageUp: position -= 8; break;
    case Step::PageDown: position += 8; break;
    case Step::Thumb: position = thumb; break;
    }
    // The clamp also covers the thumb: a page up from 3 gives -5 and ends at 0, a page down from
    // 250 gives 258 and ends at 255.
    return std::clamp(position, 0, 255);
}

// A refused entry leaves the picture alone and does not count as a preview.
void ToneDialogModel::Preview(DialogAlerts& alerts) {
    if (!Apply(alerts)) return;
    op_.Do();
    previewed_ = true;
}

bool ToneDialogModel::Ok(DialogAlerts& alerts) {
    if (!Apply(alerts)) return false;
    // Must follow Apply, because Store takes the values from the operation and not from the
    // entries.
    Store();
    // After a preview the operation has already been done, so it is not run a second time.
    if (!previewed_) op_.Do();
    return true;
}

void ToneDialogModel::Cancel() {
    // Without a backup there is nothing to restore, and the pixels are left as they are.
    if (op_.HasBackup()) op_.Undo();
}

LineArtDialogModel::LineArtDialogModel(CLineArtOperation& op, int& stored)
    : ToneDialogModel(op), thresholdText(std::to_string(stored)), scroll(std::clamp(stored, 0, 255)), op_(op),
      stored_(stored) {}

// Text that is empty or out of range while being typed is passed over without an alert; the scroll
// bar keeps its last position until Preview or OK checks the entry.
void LineArtDialogModel::EditChanged() {
    if (auto v = ReadEntry(thresholdText, 0, 255)) {
        scroll = *v;
        op_.SetThreshold(*v);
    }
}

void LineArtDialogModel::Scrolled(LevelScroll::Step step, int thumb) {
    scroll = LevelScroll::Move(scroll, step, thumb);
    // The text has to follow the scroll bar, because Apply reads the threshold from the text.
    thresholdText = std::to_string(scroll);
    op_.SetThreshold(scroll);
}

bool LineArtDialogModel::Apply(DialogAlerts& alerts) {
    const auto t = CheckEntry(thresholdText, 0, 255, alerts);
    if (!t) return false;
    op_.SetThreshold(*t);
    return true;
}

PosterizeDialogModel::PosterizeDialogModel(CPosterizeOperation& op, int& stored)
    : ToneDialogModel(op), op_(op), stored_(stored) {}

// The order is tied to the shift in Apply, which works out the levels from the index and does not
// read these strings.
const std::vector<std::string>& PosterizeDialogModel::Choices() {
    static const std::vector<std::string> choices = {"2", "4", "8", "16", "32", "64", "128"};
    return choices;
}

bool PosterizeDialogModel::Apply(DialogAlerts&) {
    // Any index is brought into the list, so -1 becomes the first choice. The shift then gives 2
    // for index 0, 16 for 3 and 128 for 6.
    const int index = std::clamp(selection, 0, static_cast<int>(Choices().size()) - 1);
    op_.SetLevels(2 << index);
    return true;
}

ContrastDialogModel::ContrastDialogModel(CContrastOperation& op, int& storedLevel, int& storedAdjustment)
    : ToneDialogModel(op), adjustmentText(std::to_string(storedAdjustment)), levelText(std::to_string(storedLevel)),
      scroll(std::clamp(storedLevel, 0, 255)), op_(op), storedLevel_(storedLevel),
      storedAdjustment_(storedAdjustment) {}

// Both entries are checked before either is set, so a bad level does not leave the operation with
// a new adjustment.
bool ContrastDialogModel::Apply(DialogAlerts& alerts) {
    const auto a = CheckEntry(adjustmentText, 1, 10000, alerts);
    if (!a) return false;
    const auto l = CheckEntry(levelText, 0, 255, alerts);
    if (!l) return false;
    op_.SetAdjustment(*a);
    op_.SetLevel(*l);
    return true;
}

// Moves the scroll bar alone; the operation gets the level later, in Apply.
void ContrastDialogModel::LevelChanged() {
    if (auto v = ReadEntry(levelText, 0, 255)) scroll = *v;
}

void ContrastDialogModel::Scrolled(LevelScroll::Step step, int thumb) {
    scroll = LevelScroll::Move(scroll, step, thumb);
    levelText = std::to_string(scroll);
}

void ContrastDialogModel::Store() {
    storedLevel_ = op_.Level();
    storedAdjustment_ = op_.Adjustment();
}

// --- Text dialog --------------------------------------------------------------

std::string FontDescription(const TextFont& font, int size) {
    std::string style;
    if (font.weight == 400) style = font.italic ? "Italic" : "Regular";
    if (font.weight == 700) style = font.italic ? "Bold, Italic" : "Bold";
    return font.face + ", " + style + ", " + std::to_string(size) + ".";
}

// For example, "a\rb\r" becomes "a\r\nb\r\n"; StoredTextFromEdit turns it back.
std::string EditTextFromStored(std::string_view stored) {
    std::string out;
    for (char c : stored) {
        out += c;
        if (c == '\r') out += '\n';
    }
    return out;
}

// Splits the text into lines first, then applies the limits line by line: "ab\r\ncd" is stored as
// "ab\rcd\r".
std::string StoredTextFromEdit(std::string_view edit) {
    constexpr size_t kLine = 80, kChars = 255, kBytes = 512;
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= edit.size()) {
        size_t end = edit.find('\n', start);
        if (end == std::string_view::npos) end = edit.size();
        std::string_view line = edit.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The text after the last line break is a line only when it holds something.
        if (end < edit.size() || !line.empty()) lines.push_back(line);
        start = end + 1;
    }
    std::string out;
    size_t chars = 0;
    for (std::string_view line : lines) {
        line = line.substr(0, kLine);
        // Carriage returns do not count here. After three lines of 80 characters a fourth is cut
        // to 15, which reaches 255 and ends the loop.
        if (chars + line.size() > kChars) line = line.substr(0, kChars - chars);
        // Counts the carriage returns too, so this is the limit that stops a long run of blank
        // lines. A line that does not fit is dropped whole.
        if (out.size() + line.size() + 1 > kBytes) break;
        out.append(line);
        out += '\r';
        chars += line.size();
        if (chars >= kChars) break;
    }
    return out;
}

std::optional<int> CheckFontSize(std::string_view text, int& shown, DialogAlerts& alerts) {
    if (auto v = ReadEntry(text, 10, 200)) {
        shown = *v;
        return v;
    }
    // Reads the text again with nearly the full range of int to see which side it missed: "250"
    // shows 200, while "5" and "abc" show 10.
    const auto any = ReadEntry(text, -2147483647, 2147483647);
    shown = any && *any > 200 ? 200 : 10;
    alerts.RangeAlert(10, 200);
    return std::nullopt;
}

// --- Colour swatch --------------------------------------------------------------

Rgb ColourSwatch::Shown(bool grey) const {
    if (!grey) return colour_;
    // The grey is worked out for painting; the chosen colour itself stays stored.
    const uint8_t l = static_cast<uint8_t>(luminance(colour_));
    return {l, l, l};
}

bool ColourSwatch::Click(bool memoryProbeOk, ColourChooser& chooser, std::array<Rgb, 16>& custom, DialogAlerts& alerts) {
    if (!memoryProbeOk) {
        alerts.Alert(kAlertLowMemory);
        return false;
    }
    Rgb c = colour_;
    // The chooser works on copies, so cancelling leaves the swatch and the custom colours
    // unchanged even if it has written to them.
    std::array<Rgb, 16> work = custom;
    if (!chooser.Choose(c, work)) return false;
    colour_ = c;
    custom = work;
    return true;
}

}  // namespace orv::imaging
