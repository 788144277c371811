// The white-level tables: for a measured white level W (181 to 255), the
// high converter reference that stretches the picture's whites to full
// scale. Table 2000 serves PAL cards, 2001 NTSC cards and 2002 NTSC cards
// with the register-11 set-up.
#pragma once

#include <array>
#include <cstdint>

namespace orv::digitize {

inline constexpr int kLevelTablePal = 2000;
inline constexpr int kLevelTableNtsc = 2001;
inline constexpr int kLevelTableNtscReg11 = 2002;

// Bytes 0-255: colour high reference by W; bytes 256-511: monochrome.
using LevelTable = std::array<uint8_t, 512>;

// The table with the given resource number; table 2000 for an unknown one.
const LevelTable& levelTable(int id);

// The table a card set-up uses: `kind` is the set-up kind of the source
// (0 the register-11 set-up, 1 and 2 the standard one).
int levelTableFor(bool pal, int kind);

}  // namespace orv::digitize
