// Undoable painting operations: the fill and the text tool.
#pragma once

#include <optional>
#include <string>

#include "imaging/fill.h"
#include "imaging/operation.h"
#include "imaging/text.h"

namespace orv::imaging {

class CFillOperation final : public CImageOperation {
public:
    CFillOperation(CImageWindowHost& window, CVirtualImage& image, bool undoable, Rgb top, Rgb bottom);
    void Do() override;

private:
    bool undoable_;
    Rgb top_, bottom_;
};

inline constexpr int kAlertTextClipped = 4016;
inline constexpr int kAlertNoMemoryAntiAlias = 4017;
inline constexpr int kAlertNoMemoryText = 4018;
inline constexpr int kTextSizeMin = 10;
inline constexpr int kTextSizeMax = 200;

// The text settings kept in the preferences.
struct TextSettings {
    TextFont font;
    std::string text;  // lines, each ending with one carriage return
    int size = 24;     // points, 10 to 200
    TextAlign align = TextAlign::Left;
    Rgb colour;
    bool antiAlias = false;
};

// The text tool while it is placed, and then the operation that paints it.
class CTextOperation final : public CImageOperation {
public:
    CTextOperation(CImageWindowHost& window, CVirtualImage& image, int anchorX, int anchorY,
                   TextSettings& settings, FontServices& fonts);

    // Up and Down keys.
    void Larger();
    void Smaller();
    // The size dialog's answer.
    void SetSize(int points);

    // Dragging the text rectangle, in image pixels.
    void OnMouseDown(int x, int y) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseUp(int x, int y) override;

    // Where the pointer is: the size box, the text rectangle, or elsewhere.
    enum class Spot { SizeBox, Text, Elsewhere };
    Spot SpotAt(int x, int y, int sizeBoxViewPixels = 6) const;

    // Applies the text (Enter).
    void Do() override;

    bool HasMask() const { return mask_.has_value(); }
    const Rect& TextRect() const { return rect_; }
    const TextMask* Mask() const { return mask_ ? &*mask_ : nullptr; }

private:
    void Render();
    void Place();

    TextSettings& settings_;
    FontServices& fonts_;
    int anchorX_, anchorY_;
    std::optional<TextMask> mask_;
    Rect ink_;
    Rect rect_;
    bool dragging_ = false;
    int dragX_ = 0, dragY_ = 0;
};

}  // namespace orv::imaging
