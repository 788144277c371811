// What the editing dialogs decide, apart from their windows: the entries'
// range checks, the settings they store, and the Preview / OK / Cancel
// protocol of the tone dialogs. A dialog window reads its controls into a
// model, lets it decide, and shows what it asks for.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/geometry.h"
#include "imaging/text.h"
#include "imaging/tone_ops.h"

namespace orv::imaging {

inline constexpr int kAlertBadEntry = 202;  // "An entry is invalid, ..." with "The permitted range is from ^ to @."
inline constexpr int kAlertLowMemory = 4032;

// Shows the alerts a dialog asks for.
class DialogAlerts {
public:
    virtual ~DialogAlerts() = default;
    // Alert 202 with the permitted range.
    virtual void RangeAlert(int lo, int hi) = 0;
    virtual void Alert(int id) = 0;
};

// An edit field's number: nothing when the text is not a whole number in
// lo..hi (the caller then shows RangeAlert(lo, hi) and keeps the dialog).
std::optional<int> ReadEntry(std::string_view text, int lo, int hi);
// As ReadEntry, showing alert 202 when the entry is bad.
std::optional<int> CheckEntry(std::string_view text, int lo, int hi, DialogAlerts& alerts);

inline constexpr int kSizeMin = 8;
inline constexpr int kSizeMax = 1500;

// "Resize Parameters" (450) and its recording variant (460).
struct ResizeSettings {
    Rgb border;
    bool aspect = false;
    ResizeMode mode = ResizeMode::Resize;
    int width = 640;
    int height = 480;
    bool recordingSize = false;
};

class ResizeDialogModel {
public:
    ResizeDialogModel(const ResizeSettings& stored, int currentWidth, int currentHeight, bool recordingVariant);

    // Control state.
    bool place = false;            // 104 "&Place Image" rather than 103 "&Resize Image"
    bool topLeft = false;          // 106 "&Top Left" rather than 105 "&Centre"
    bool aspect = false;           // 107
    Rgb border;                    // 108
    bool other = true;             // 112 "&Other" rather than 111 "Recording &Size"
    std::string widthText, heightText;  // 113, 114

    bool PlaceChoicesEnabled() const { return place; }
    bool SizeEntriesEnabled() const { return other && !recording_; }
    // Checking Aspect Ratio with Other selected derives the width from the height.
    void SetAspect(bool on);
    // OK: false (alert 202 shown) while an entry is out of range.
    bool Ok(DialogAlerts& alerts);
    const ResizeSettings& Result() const { return result_; }

private:
    int currentWidth_, currentHeight_;
    bool recording_;
    ResizeSettings result_;
};

// "New" (470).
struct NewImageSettings {
    bool recordingSize = true;
    int width = 640;
    int height = 480;
    int typeChoice = 3;  // 3 RGB Colour, 0 Monochrome
};

class NewDialogModel {
public:
    explicit NewDialogModel(const NewImageSettings& stored);
    bool other = false;  // 104 rather than 103
    std::string widthText, heightText;  // 106, 108
    bool colour = true;  // 109 rather than 110
    bool SizeEntriesEnabled() const { return other; }
    bool Ok(DialogAlerts& alerts);
    const NewImageSettings& Result() const { return result_; }

private:
    NewImageSettings result_;
};

// A 0..255 scroll bar tied to an edit field (line art threshold, average
// level): 1 per line step, 8 per page step.
struct LevelScroll {
    enum class Step { LineUp, LineDown, PageUp, PageDown, Thumb };
    static int Move(int position, Step step, int thumb = 0);
};

// Preview, OK and Cancel of the line art, posterize and contrast dialogs.
// `apply` puts the model's entries into the operation, after checking them.
class ToneDialogModel {
public:
    explicit ToneDialogModel(CToneOperation& op) : op_(op) {}
    virtual ~ToneDialogModel() = default;
    void Preview(DialogAlerts& alerts);
    // True when the dialog may close; the window then keeps the operation.
    bool Ok(DialogAlerts& alerts);
    // Restores the pixels; the window then drops the operation.
    void Cancel();
    bool Previewed() const { return previewed_; }

protected:
    // Checks the entries and sets the parameters; false after an alert.
    virtual bool Apply(DialogAlerts& alerts) = 0;
    virtual void Store() = 0;

private:
    CToneOperation& op_;
    bool previewed_ = false;
};

class LineArtDialogModel final : public ToneDialogModel {
public:
    LineArtDialogModel(CLineArtOperation& op, int& storedThreshold);
    std::string thresholdText;  // 102, at most 3 characters
    int scroll = 0;             // 101
    // Typing into the edit moves the scroll bar; scrolling writes the edit.
    void EditChanged();
    void Scrolled(LevelScroll::Step step, int thumb = 0);

private:
    bool Apply(DialogAlerts& alerts) override;
    void Store() override { stored_ = op_.Threshold(); }
    CLineArtOperation& op_;
    int& stored_;
};

class PosterizeDialogModel final : public ToneDialogModel {
public:
    PosterizeDialogModel(CPosterizeOperation& op, int& storedLevels);
    static const std::vector<std::string>& Choices();  // "2" ... "128"
    int selection = 0;  // the first when the dialog opens

private:
    bool Apply(DialogAlerts& alerts) override;
    void Store() override { stored_ = op_.Levels(); }
    CPosterizeOperation& op_;
    int& stored_;
};

class ContrastDialogModel final : public ToneDialogModel {
public:
    ContrastDialogModel(CContrastOperation& op, int& storedLevel, int& storedAdjustment);
    std::string adjustmentText;  // 4002, 1..10000 %
    std::string levelText;       // 4001, 0..255, tied to scroll bar 4003
    int scroll = 0;
    // Typing the level moves the scroll bar; scrolling writes the level.
    void LevelChanged();
    void Scrolled(LevelScroll::Step step, int thumb = 0);

private:
    bool Apply(DialogAlerts& alerts) override;
    void Store() override;
    CContrastOperation& op_;
    int& storedLevel_;
    int& storedAdjustment_;
};

// The text dialog's conversions.
// "Face, Style, size." with Regular, Italic, Bold or "Bold, Italic".
std::string FontDescription(const TextFont& font, int size);
// Stored text (carriage returns) to the edit's text (CR LF).
std::string EditTextFromStored(std::string_view stored);
// The edit's lines to the stored text: each line at most 80 characters and
// ended by one carriage return, at most 255 characters besides them, never
// more than 512 bytes; always ending in a carriage return.
std::string StoredTextFromEdit(std::string_view edit);
// The font dialog's size: accepted in 10..200, else moved to the nearest
// bound with alert 202 shown (and the dialog kept open: nothing returned).
std::optional<int> CheckFontSize(std::string_view text, int& shown, DialogAlerts& alerts);

// The colour swatch button and the chooser behind it.
class ColourChooser {
public:
    virtual ~ColourChooser() = default;
    // The system colour chooser: true on OK.
    virtual bool Choose(Rgb& colour, std::array<Rgb, 16>& custom) = 0;
};

class ColourSwatch {
public:
    explicit ColourSwatch(Rgb colour) : colour_(colour) {}
    Rgb Colour() const { return colour_; }
    void SetColour(Rgb c) { colour_ = c; }
    // What is painted: the colour, or its grey for grey pictures.
    Rgb Shown(bool greyImage) const;
    int FrameWidth(bool focused) const { return focused ? 2 : 1; }
    // A click: alert 4032 when memory is low, else the chooser with the
    // custom colours of the preferences, which OK copies back.
    bool Click(bool memoryProbeOk, ColourChooser& chooser, std::array<Rgb, 16>& customColours, DialogAlerts& alerts);

private:
    Rgb colour_;
};

}  // namespace orv::imaging
