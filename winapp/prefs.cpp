/*
 * Keeps the preferences as one flat byte block, reads and writes its fields by offset, and stores
 * it behind a checksum. LoadPreferences fills the caller's block from the file; an unreadable or
 * damaged file, or a checked field out of range, leads to the defaults instead. The caller owns
 * the block, which must hold kPrefsSize bytes because FillDefaults clears that many whatever size
 * was passed to Load. Each load or save at application level uses a fresh CPrefsFile, so no path
 * carries over between them.
 */
#include "prefs.h"

#include "alerts.h"
#include "win/app.h"
#include "win/gdi.h"
#include "win/kernel/system.h"
#include "win/user.h"

#include <cstring>
#include <unistd.h>

namespace orv::winapp {

using namespace win;

// Works byte by byte, so odd offsets such as 719 need no alignment. The result is signed: bytes FF
// FF read as -1.
int16_t GetWord(const uint8_t* block, size_t offset)
{
    return static_cast<int16_t>(block[offset] | (block[offset + 1] << 8));
}

void SetWord(uint8_t* block, size_t offset, int16_t value)
{
    block[offset] = static_cast<uint8_t>(value & 0xFF);
    block[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int32_t GetLong(const uint8_t* block, size_t offset)
{
    // Each word goes through uint16_t first. Otherwise a low word of 0x8000 would be sign-extended
    // and overwrite the upper half with ones.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(GetWord(block, offset))) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(GetWord(block, offset + 2))) << 16));
}

void SetLong(uint8_t* block, size_t offset, int32_t value)
{
    SetWord(block, offset, static_cast<int16_t>(value & 0xFFFF));
    SetWord(block, offset + 2, static_cast<int16_t>((static_cast<uint32_t>(value) >> 16) & 0xFFFF));
}

// The 32-bit sum cannot overflow for this block: 959 bytes of 255 make 244,545, which is then cut
// to 16 bits. Since it is a plain sum, swapped bytes go unnoticed.
uint16_t PrefsChecksum(const uint8_t* block, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += block[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

std::string WindowsDirFile(const std::string& name)
{
    std::string dir = WindowsDirectory().string();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir + name;
}

CPrefsFile::CPrefsFile() { setPathFromString(2012); }

void CPrefsFile::setPathFromString(int stringId) { path_ = WindowsDirFile(LoadStringOr(stringId, "ORVWIN.PRF")); }

namespace {

void setColour(uint8_t* b, size_t at, int r, int g, int bl)
{
    SetWord(b, at, static_cast<int16_t>(r));
    SetWord(b, at + 2, static_cast<int16_t>(g));
    SetWord(b, at + 4, static_cast<int16_t>(bl));
}

}  // namespace

// Clearing comes first, so fields not set below are 0 and the copied strings end in a zero byte.
// The font height depends on the screen: at 96 dots per inch it is -MulDiv(36, 96, 72) = -48,
// where the minus sign asks for character height and not cell height.
void FillDefaults(uint8_t* b)
{
    using namespace pref;
    std::memset(b, 0, kPrefsSize);
    SetWord(b, kContrastAverage, 127);
    SetWord(b, kContrastPercent, 50);
    setColour(b, kFillTop, 0, 0, 255);
    setColour(b, kFillBottom, 255, 0, 0);
    SetWord(b, kFillGradient, 1);
    for (size_t i = 0; i < 16; ++i)
        setColour(b, kCustomColours + i * 6, 255, 255, 255);
    setColour(b, kResizeBorder, 0, 0, 0);
    SetWord(b, kResizeKeepAspect, 0);
    SetWord(b, kResizeMode, 1);
    SetWord(b, kResizeWidth, 133);
    SetWord(b, kResizeHeight, 100);
    SetWord(b, kResizeRecordingSize, 0);
    SetWord(b, kLineArtThreshold, 127);
    SetWord(b, kPosterizeLevels, 8);
    setColour(b, kReserved150, 10, 11, 12);
    // A 36-point bold system font for the text tool.
    SetWord(b, kTextFont, static_cast<int16_t>(-MulDiv(36, GetScreenCaps(LOGPIXELSY), 72)));
    SetWord(b, kTextFont + 8, 700);
    // The face field has 32 bytes, so 31 characters leave room for the closing zero. The text
    // below is cut to 512 of its 513 bytes for the same reason.
    const std::string face = LoadStringOr(2, "System").substr(0, 31);
    std::memcpy(b + kTextFontFace, face.data(), face.size());
    const std::string text = LoadStringOr(1, "ORV-Windows").substr(0, 512);
    std::memcpy(b + kText, text.data(), text.size());
    SetWord(b, kTextSize, 36);
    SetWord(b, kTextAlign, 0);
    setColour(b, kTextColour, 128, 128, 128);
    SetWord(b, kTextAntiAlias, 1);
    SetWord(b, kSaveType, 1);
    SetWord(b, kTiffUnit, 1);
    SetWord(b, kSaveSelection, 0);
    SetLong(b, kSaveResolution, 72);
    setColour(b, kReserved747, -1, -1, -1);
    SetWord(b, kLineTest, 1);
    SetWord(b, kSourceKind, 0);
    SetWord(b, kBaseIndex, 4);
    SetWord(b, kPhotoDates, 1);
    SetWord(b, kReserved871, 1);
    SetWord(b, kMultiGrab, 0);
    SetWord(b, kAutoScroll, 1);
    SetWord(b, kStartMaximized, 1);
    SetWord(b, kReserved879, 1);
    SetWord(b, kThumbnailBackground, 0);
    SetWord(b, kNewWidth, 300);
    SetWord(b, kNewHeight, 200);
    SetWord(b, kNewType, 3);
    SetWord(b, kNewRecordingSize, 1);
    SetWord(b, kTk900StartBusy, 4);
    setColour(b, kReserved903, 10, 16, 2);
    SetWord(b, kKeypadBusy, 5);
    SetWord(b, kReserved911, 1);
    SetWord(b, kDiskWindowRect, 0);
    SetWord(b, kDiskWindowRect + 2, 0);
    SetWord(b, kDiskWindowRect + 4, 0x7FFF);
    SetWord(b, kDiskWindowRect + 6, 0x7FFF);
    SetWord(b, kDiskWindowMinimized, 0);
    setColour(b, kReserved923, 1, 100, 100);
    SetWord(b, kReserved929, 1);
    SetWord(b, kReserved931, 1);
    SetWord(b, kReserved931 + 2, 1);
    SetWord(b, kJpegQuality, 1);
    for (size_t i = 0; i < 2; ++i)
        setColour(b, kReserved947 + i * 6, 1, 1, 72);
}

void CPrefsFile::MakeDefaults(uint8_t* block)
{
    // Replaces the path set by the constructor or SetPath, so a Save on this object after the
    // defaults goes to the file named by string 7.
    setPathFromString(7);
    AlertExclamation(200, nullptr);
    FillDefaults(block);
    madeDefaults_ = true;
}

// Tests only the fields listed, with both limits included; the rest of the block is not judged.
// The values from FillDefaults must pass, or LoadPreferences would show alert 200 a second time
// after a failed load.
bool CPrefsFile::IsValid(const uint8_t* b) const
{
    using namespace pref;
    auto in = [b](size_t at, int lo, int hi) {
        const int v = GetWord(b, at);
        return v >= lo && v <= hi;
    };
    const int newType = GetWord(b, kNewType);
    const int unit = GetWord(b, kTiffUnit);
    return in(kTextAlign, 0, 2) && in(kSaveType, 1, 6) && (unit == 1 || unit == 2) && in(kSourceKind, 0, 3) &&
           in(kBaseIndex, 0, 7) && in(kJpegQuality, 1, 3) && in(kReserved929, 0, 2) && in(kReserved911, 0, 2) &&
           (newType == 0 || newType == 3);
}

void CPrefsFile::Load(uint8_t* block, size_t size)
{
    madeDefaults_ = false;
    // The keypad Clear key held down at start-up resets the preferences.
    MSG m;
    // The message is only looked at and stays in the queue. This path returns without saving, so
    // the file on disk keeps its old contents for now.
    if (PeekMessage(m, nullptr, 0, 0, PM_NOREMOVE) && m.message == WM_KEYDOWN && m.wParam == VK_CLEAR) {
        MakeDefaults(block);
        return;
    }
    try {
        CFile f;
        CFileException err;
        if (!f.Open(path_, CFile::modeReadWrite, &err))
            AfxThrowFileException(CFileException::generic, err.m_lOsError, path_);
        // Closes the file and throws, so that a wrong length, a short read and a bad checksum all
        // end in the same handler as a failed open.
        const auto failed = [&f, this] {
            f.Abort();
            AfxThrowFileException(CFileException::generic, -1, path_);
        };
        // The length must match exactly: 961 bytes for a block of 959.
        if (f.GetLength() != size + 2)
            failed();
        uint8_t sum[2];
        if (f.Read(sum, 2) != 2 || f.Read(block, static_cast<uint32_t>(size)) != size)
            failed();
        // The block has already been overwritten when the sum is compared; the defaults made in
        // the handler replace it in full.
        if (static_cast<uint16_t>(sum[0] | (sum[1] << 8)) != PrefsChecksum(block, size))
            failed();
        f.Close();
    } catch (const CFileException&) {
        MakeDefaults(block);
        Save(block, size);
    }
}

void CPrefsFile::Save(const uint8_t* block, size_t size)
{
    // The first attempt writes into the existing file. If that fails, for instance because there
    // is none yet, the handler makes an empty one and the loop tries once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            CFile f;
            CFileException err;
            if (!f.Open(path_, CFile::modeReadWrite, &err))
                throw err;
            const uint16_t sum = PrefsChecksum(block, size);
            const uint8_t head[2] = {static_cast<uint8_t>(sum & 0xFF), static_cast<uint8_t>(sum >> 8)};
            try {
                // Emptying the file first drops any longer old contents, which would otherwise
                // fail the exact length test in Load.
                f.SetLength(0);
                f.Write(head, 2);
                f.Write(block, static_cast<uint32_t>(size));
                f.Close();
            } catch (const CFileException&) {
                // Gives up the half-written file before the outer handler deletes it by path.
                f.Abort();
                throw;
            }
            return;
        } catch (const CFileException&) {
            if (attempt == 1)
                return;  // the settings of this run are lost, silently
            // Make the file anew for the second attempt.
            ::unlink(path_.c_str());
            CFile created;
            // The result is not tested: if the file could not be made, the second attempt fails to
            // open it and Save returns.
            created.Open(path_, CFile::modeCreate | CFile::modeReadWrite);
        }
    }
}

void LoadPreferences(uint8_t* block)
{
    CPrefsFile file;
    file.Load(block, kPrefsSize);
    // Catches a file whose checksum is right but whose values are not. These defaults stay in
    // memory, as nothing is saved here.
    if (!file.IsValid(block))
        file.MakeDefaults(block);
    SetWord(block, pref::kReserved761, 0);
    SetWord(block, pref::kReserved753, 0);
}

void SavePreferences(const uint8_t* block)
{
    // The new object takes its path from string 2012, whatever path an earlier load ended up with.
    CPrefsFile file;
    file.Save(block, kPrefsSize);
}

}  // namespace orv::winapp
