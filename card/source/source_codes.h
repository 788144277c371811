// Remote keys, source commands and queries that more than one source model
// uses. Model-only codes stay in the model's own file.
#pragma once

namespace orv::source::codes {

// Source command 2 with a control parameter.
inline constexpr int kCmdControl = 2;
inline constexpr int kCtlSleep = 2;
inline constexpr int kCtlWake = 3;

// Identity queries.
inline constexpr int kQueryKind = 19;     // 1 from a camera
inline constexpr int kQueryLetter = 16;   // model letter
inline constexpr int kQueryLetter2 = 17;  // second letter

// Remote keys.
inline constexpr int kKeyStepPrefix = 0;
inline constexpr int kKeyStepForward = 24;
inline constexpr int kKeyStepBack = 25;
inline constexpr int kKeyEnter17 = 17;
inline constexpr int kKeyEnter18 = 18;
inline constexpr int kKeyStart = 19;

}  // namespace orv::source::codes
