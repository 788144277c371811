// The preferences block (959 bytes, every field read and written in place)
// and its file "ORVWIN.PRF": checksum, 2 bytes, then the block.
#pragma once

#include "win/file.h"

#include <array>
#include <cstdint>
#include <string>

namespace orv::winapp {

inline constexpr size_t kPrefsSize = 959;
inline constexpr size_t kPrefsFileSize = kPrefsSize + 2;

// Field offsets (16-bit signed words unless noted).
namespace pref {
inline constexpr size_t kContrastAverage = 12;
inline constexpr size_t kContrastPercent = 14;
inline constexpr size_t kFillTop = 16;          // 3 words
inline constexpr size_t kFillBottom = 22;       // 3 words
inline constexpr size_t kFillGradient = 28;
inline constexpr size_t kCustomColours = 30;    // 16 x 3 words
inline constexpr size_t kResizeBorder = 126;    // 3 words
inline constexpr size_t kResizeKeepAspect = 132;
inline constexpr size_t kResizeMode = 134;
inline constexpr size_t kResizeWidth = 136;
inline constexpr size_t kResizeHeight = 138;
inline constexpr size_t kResizeRecordingSize = 140;
inline constexpr size_t kLineArtThreshold = 142;
inline constexpr size_t kPosterizeLevels = 144;
inline constexpr size_t kReserved150 = 150;     // 3 words
inline constexpr size_t kTextFont = 156;        // LOGFONT, 50 bytes
inline constexpr size_t kTextFontFace = 156 + 18;
inline constexpr size_t kText = 206;            // 513 bytes
inline constexpr size_t kTextSize = 719;
inline constexpr size_t kTextAlign = 721;
inline constexpr size_t kTextColour = 723;      // 3 words
inline constexpr size_t kTextAntiAlias = 729;
inline constexpr size_t kSaveType = 731;
inline constexpr size_t kTiffUnit = 733;
inline constexpr size_t kSaveSelection = 735;
inline constexpr size_t kSaveResolution = 737;  // 32-bit
inline constexpr size_t kReserved741 = 741;     // 3 words
inline constexpr size_t kReserved747 = 747;     // 3 words
inline constexpr size_t kReserved753 = 753;
inline constexpr size_t kStripOutline = 755;
inline constexpr size_t kLiveChangeReport = 757;
inline constexpr size_t kDemoAttachment = 759;
inline constexpr size_t kReserved761 = 761;
inline constexpr size_t kDemoNoWaits = 763;
inline constexpr size_t kLineTest = 765;
inline constexpr size_t kReserved767 = 767;
inline constexpr size_t kReservedByte801 = 801;  // 8-bit
inline constexpr size_t kSourceKind = 865;
inline constexpr size_t kBaseIndex = 867;
inline constexpr size_t kPhotoDates = 869;
inline constexpr size_t kReserved871 = 871;
inline constexpr size_t kMultiGrab = 873;
inline constexpr size_t kAutoScroll = 875;
inline constexpr size_t kStartMaximized = 877;
inline constexpr size_t kReserved879 = 879;
inline constexpr size_t kThumbnailBackground = 881;
inline constexpr size_t kNewWidth = 883;
inline constexpr size_t kNewHeight = 885;
inline constexpr size_t kNewType = 887;
inline constexpr size_t kNewRecordingSize = 889;
inline constexpr size_t kTk900StartBusy = 901;
inline constexpr size_t kReserved903 = 903;     // 3 words
inline constexpr size_t kKeypadBusy = 909;
inline constexpr size_t kReserved911 = 911;
inline constexpr size_t kDiskWindowRect = 913;  // 4 words
inline constexpr size_t kDiskWindowMinimized = 921;
inline constexpr size_t kReserved923 = 923;     // 3 words
inline constexpr size_t kReserved929 = 929;
inline constexpr size_t kReserved931 = 931;     // 2 words
inline constexpr size_t kJpegQuality = 935;
inline constexpr size_t kTiffMacintosh = 937;
inline constexpr size_t kType3Bitmap = 939;
inline constexpr size_t kType3EightBit = 941;
inline constexpr size_t kType3Jpeg = 943;
inline constexpr size_t kBmpOs2 = 945;
inline constexpr size_t kReserved947 = 947;     // 2 x 3 words
// The bytes that dialog 300 edits on a copy.
inline constexpr size_t kSetupFirst = 865;
inline constexpr size_t kSetupBytes = 18;
}  // namespace pref

// Little-endian access to the block.
int16_t GetWord(const uint8_t* block, size_t offset);
void SetWord(uint8_t* block, size_t offset, int16_t value);
int32_t GetLong(const uint8_t* block, size_t offset);
void SetLong(uint8_t* block, size_t offset, int32_t value);

// Sum of the bytes, each unsigned, modulo 65536.
uint16_t PrefsChecksum(const uint8_t* block, size_t size);

// The preferences file in the Windows directory.
class CPrefsFile {
public:
    CPrefsFile();
    virtual ~CPrefsFile() = default;

    void Load(uint8_t* block, size_t size);
    void Save(const uint8_t* block, size_t size);
    // Alert 200, then every default.
    virtual void MakeDefaults(uint8_t* block);
    bool IsValid(const uint8_t* block) const;

    const std::string& Path() const { return path_; }
    void SetPath(const std::string& path) { path_ = path; }

    // Whether the last Load had to make the defaults.
    bool MadeDefaults() const { return madeDefaults_; }

private:
    void setPathFromString(int stringId);
    std::string path_;
    bool madeDefaults_ = false;
};

// The defaults without telling the user (the font height follows the
// screen's vertical resolution now).
void FillDefaults(uint8_t* block);

// The path of a file of the program in the Windows directory.
std::string WindowsDirFile(const std::string& name);

// Application level: Load, then the defaults when a field is out of range;
// fields 753 and 761 are 0 afterwards.
void LoadPreferences(uint8_t* block);
void SavePreferences(const uint8_t* block);

}  // namespace orv::winapp
