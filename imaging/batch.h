// Editing operations for batches of pictures: the converter's flags, parsed
// into a list of steps and applied in order to an image without a window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/geometry.h"
#include "imaging/operation.h"

namespace CLI {
class App;
}

namespace orv::imaging {

struct BatchStep {
    enum class Kind {
        RotateLeft, RotateRight, Mirror, Crop, Resize, Place, Invert, Mono, LineArt, Posterize, Contrast,
        Sharpen, TraceEdges, Fill,
    };
    Kind kind;
    std::vector<int> values;  // the flag's numbers, in the order given
    bool centred = true;      // --place
    bool operator==(const BatchStep&) const = default;
};

// Parses one flag (without the leading dashes) and its value (empty for
// flags without one). Nothing, with `error` set, for an unknown flag or a
// value out of range.
std::optional<BatchStep> ParseBatchStep(std::string_view flag, std::string_view value, std::string& error);

// The flag names, each followed by its value's form ("" when it has none).
struct BatchFlag {
    const char* name;
    const char* form;
    const char* help;
};
const std::vector<BatchFlag>& BatchFlags();

// Adds every flag to a command line; each parsed flag appends its step, so
// the steps keep the order of the command line. Errors in values fail the
// parse.
void AddBatchOptions(CLI::App& app, std::vector<BatchStep>& steps);

// Applies the steps in order to `image` (which must be registered with
// `memory` and own its resident block, as CVirtualImage::NewImage leaves it);
// a replaced image takes its place. False, with `error` set, at the first
// step that cannot be done; the image then holds the earlier steps' result.
bool ApplyBatch(std::unique_ptr<CVirtualImage>& image, CImageMemory& memory, const std::vector<BatchStep>& steps,
                std::string& error);

}  // namespace orv::imaging
