/*
 * Runs the file, colour and font choosers as modal dialogs on top of CModalDialog. Each fills its
 * controls in OnInitDialog, reacts in OnCommand where it needs to, and checks the input in OnOK,
 * which returns without EndDialog when the input won't do, so the dialog stays up. The file dialog
 * keeps its directory and chosen path as members, read after DoModal. ChooseColor and ChooseFont
 * edit copies and write them back on IDOK, so a cancel leaves the caller's values alone.
 */
#include "commdlg.h"

#include "gdi.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace orv::win {

namespace fs = std::filesystem;

// Splits at the bars, then pairs the pieces. "A|*.A|B|*.B||" gives A, *.A, B, *.B and an empty
// piece; the last has no partner and is dropped, leaving two filters. Pairs with an empty
// description are skipped too.
std::vector<FileFilter> ParseFileFilter(const std::string& filter)
{
    std::vector<FileFilter> out;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar; (bar = filter.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(filter.substr(start, bar - start));
    if (start < filter.size())
        parts.push_back(filter.substr(start));
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].empty())
            out.push_back({parts[i], parts[i + 1]});
    return out;
}

namespace {

std::string upper(std::string s)
{
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// Matches the whole name, not a part of it. A star either stands for nothing or swallows one
// character and tries again, so "*.TIF" against "A.TIF" swallows "A" and then compares ".TIF"
// letter by letter. Case must already be levelled by the caller.
bool glob(const char* p, const char* n)
{
    if (*p == 0)
        return *n == 0;
    if (*p == '*')
        return glob(p + 1, n) || (*n && glob(p, n + 1));
    if (*n && (*p == '?' || *p == *n))
        return glob(p + 1, n + 1);
    return false;
}

}  // namespace

// Tries the patterns from left to right until one matches. With "*.TIF;*.BMP", "scan.bmp" fails
// the first and matches the second. Empty pieces are skipped, so an empty pattern string matches
// no name.
bool MatchesPatterns(const std::string& name, const std::string& patterns)
{
    const std::string n = upper(name);
    size_t start = 0;
    for (;;) {
        const size_t semi = patterns.find(';', start);
        const std::string p = upper(patterns.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (!p.empty() && glob(p.c_str(), n.c_str()))
            return true;
        if (semi == std::string::npos)
            return false;
        start = semi + 1;
    }
}

// A nonzero templateId replaces the standard open or save template; open still decides whether
// OnOK demands an existing file.
CFileDialog::CFileDialog(bool open, const std::string& defaultExt, const std::string& fileName,
                         const std::string& filter, CWnd* parent, int templateId)
    : CModalDialog(templateId ? templateId : open ? kOpenTemplate : kSaveTemplate, parent),
      open_(open),
      defaultExt_(defaultExt),
      fileName_(fileName),
      filters_(ParseFileFilter(filter))
{
}

std::string CFileDialog::GetFileName() const { return fs::path(path_).filename().string(); }
std::string CFileDialog::GetFileExt() const
{
    const std::string e = fs::path(path_).extension().string();
    // The path library keeps the dot, so ".tif" becomes "tif"; a name without extension gives an
    // empty string.
    return e.empty() ? e : e.substr(1);
}
std::string CFileDialog::GetFileTitle() const { return fs::path(path_).stem().string(); }

bool CFileDialog::OnInitDialog()
{
    std::error_code ec;
    // With the error code overload a failing current_path gives an empty directory instead of an
    // exception.
    dir_ = m_initialDir.empty() ? fs::current_path(ec).string() : m_initialDir;
    SetDlgItemText(kFileNameEdit, fileName_);
    ListResetContent(kFileTypes);
    for (const FileFilter& f : filters_)
        ListAddString(kFileTypes, f.description);
    // The type must be selected before fillLists runs, because the file list is filtered by the
    // current selection.
    ListSetCurSel(kFileTypes, 0);
    ListResetContent(kDrives);
    ListAddString(kDrives, "c:");
    ListSetCurSel(kDrives, 0);
    fillLists();
    return true;
}

// Rebuilds both lists from dir_, so it has to run after each change of directory or file type. The
// patterns apply to files; subdirectories are listed whatever their names.
void CFileDialog::fillLists()
{
    SetDlgItemText(kDirText, dir_);
    ListResetContent(kFileList);
    ListResetContent(kDirList);
    const int type = ListGetCurSel(kFileTypes);
    // With no filters or no selection the index is out of range and every file is listed.
    const std::string patterns = type >= 0 && type < static_cast<int>(filters_.size()) ? filters_[type].patterns : "*";
    std::vector<std::string> files, dirs{".."};
    std::error_code ec;
    // A directory that can't be opened gives an empty iteration, leaving "[..]" as the way out.
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory(ec))
            dirs.push_back(name);
        else if (MatchesPatterns(name, patterns))
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    // The sort starts after the first entry to keep ".." on top.
    std::sort(dirs.begin() + 1, dirs.end());
    for (const std::string& f : files)
        ListAddString(kFileList, f);
    for (const std::string& d : dirs)
        ListAddString(kDirList, "[" + d + "]");
}

bool CFileDialog::OnCommand(int id, int notifyCode)
{
    if (id == kFileList && notifyCode == LBN_SELCHANGE) {
        SetDlgItemText(kFileNameEdit, ListGetText(kFileList, ListGetCurSel(kFileList)));
        return true;
    }
    if (id == kFileList && notifyCode == LBN_DBLCLK) {
        SetDlgItemText(kFileNameEdit, ListGetText(kFileList, ListGetCurSel(kFileList)));
        OnOK();
        return true;
    }
    if (id == kDirList && notifyCode == LBN_DBLCLK) {
        std::string d = ListGetText(kDirList, ListGetCurSel(kDirList));
        // Takes off the brackets added by fillLists: "[scans]" has 7 characters, and 5 from
        // position 1 give "scans".
        if (d.size() > 2)
            d = d.substr(1, d.size() - 2);
        dir_ = (d == ".." ? fs::path(dir_).parent_path() : fs::path(dir_) / d).string();
        fillLists();
        return true;
    }
    if (id == kFileTypes && notifyCode == CBN_SELCHANGE) {
        fillLists();
        return true;
    }
    return CModalDialog::OnCommand(id, notifyCode);
}

// Turns the typed name into a full path and ends the dialog if it is acceptable. An empty name, a
// directory, a missing file in the open dialog or a true from OnFileNameOK all leave it on the
// screen.
void CFileDialog::OnOK()
{
    std::string name = GetDlgItemText(kFileNameEdit);
    if (name.empty())
        return;
    fs::path p = fs::path(name).is_absolute() ? fs::path(name) : fs::path(dir_) / name;
    std::error_code ec;
    // Directories are tested before the default extension is added, or typing "scans" would look
    // for "scans.TIF" instead of moving there.
    if (fs::is_directory(p, ec)) {
        dir_ = p.lexically_normal().string();
        SetDlgItemText(kFileNameEdit, "");
        fillLists();
        return;
    }
    // The default extension is given without its dot: "page" with "TIF" becomes "page.TIF", while
    // "page.bmp" stays.
    if (!p.has_extension() && !defaultExt_.empty())
        p += "." + defaultExt_;
    if (open_ && !fs::exists(p, ec))
        return;  // the open dialog only ends on an existing file
    // The path and filter index are stored before OnFileNameOK so that an override can read them
    // through the getters.
    path_ = p.string();
    filterIndex_ = std::max(0, ListGetCurSel(kFileTypes)) + 1;
    if (OnFileNameOK())
        return;
    EndDialog(IDOK);
}

namespace {

constexpr int kRed = 706, kGreen = 707, kBlue = 708, kAdd = 712, kFirstCustom = 720;

// Holds the custom colours by reference, so the array must outlive the dialog; ChooseColor passes
// its working copy.
class ColourDialog : public CModalDialog {
public:
    ColourDialog(CWnd* owner, COLORREF colour, std::array<COLORREF, 16>& custom)
        : CModalDialog(1538, owner), colour(colour), custom(custom)
    {
    }
    COLORREF colour;
    std::array<COLORREF, 16>& custom;
    // Next slot that the add button overwrites, going round from 15 to 0.
    int nextCustom = 0;

protected:
    bool OnInitDialog() override
    {
        show();
        for (int i = 0; i < 16; ++i)
            SetDlgItemText(kFirstCustom + i, hex(custom[static_cast<size_t>(i)]));
        return true;
    }
    bool OnCommand(int id, int code) override
    {
        if (id >= kFirstCustom && id < kFirstCustom + 16 && code == BN_CLICKED) {
            colour = custom[static_cast<size_t>(id - kFirstCustom)];
            show();
            return true;
        }
        if (id == kAdd && code == BN_CLICKED) {
            // Fields that don't parse leave both the colour and the slots unchanged, but the click
            // still counts as handled.
            if (read()) {
                custom[static_cast<size_t>(nextCustom)] = colour;
                SetDlgItemText(kFirstCustom + nextCustom, hex(colour));
                nextCustom = (nextCustom + 1) % 16;
            }
            return true;
        }
        return CModalDialog::OnCommand(id, code);
    }
    void OnOK() override
    {
        if (read())
            EndDialog(IDOK);
    }

private:
    static std::string hex(COLORREF c)
    {
        // Room for the hash sign, six digits and the terminating zero.
        char buf[8];
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
        return buf;
    }
    void show()
    {
        SetDlgItemText(kRed, std::to_string(GetRValue(colour)));
        SetDlgItemText(kGreen, std::to_string(GetGValue(colour)));
        SetDlgItemText(kBlue, std::to_string(GetBValue(colour)));
    }
    // Takes the three fields into colour if each is 0 to 255. Colour is assigned after the last
    // check, so a bad blue doesn't leave a half-changed value.
    bool read()
    {
        int v[3];
        const int ids[3] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i) {
            const std::string t = GetDlgItemText(ids[i]);
            // Three digits at most keep stoi within range; signs and blanks are refused as well.
            if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos)
                return false;
            v[i] = std::stoi(t);
            if (v[i] > 255)
                return false;
        }
        colour = RGB(v[0], v[1], v[2]);
        return true;
    }
};

// Some of these numbers are also file dialog ids; they only need to be unique within one template.
constexpr int kFace = 1136, kSize = 1138, kBold = 1040, kItalic = 1041;

class FontDialog : public CModalDialog {
public:
    FontDialog(CWnd* owner, LOGFONT& font, int& points) : CModalDialog(1539, owner), font(font), points(points) {}
    LOGFONT& font;
    int& points;

protected:
    bool OnInitDialog() override
    {
        static const char* const faces[] = {"System", "Arial", "Courier New", "Times New Roman", "Sans", "Serif"};
        ListResetContent(kFace);
        int selected = 0;
        for (int i = 0; i < static_cast<int>(std::size(faces)); ++i) {
            ListAddString(kFace, faces[i]);
            // A face that isn't in the list leaves the first entry selected, and OK then stores
            // that one.
            if (font.lfFaceName == faces[i])
                selected = i;
        }
        ListSetCurSel(kFace, selected);
        SetDlgItemText(kSize, std::to_string(points));
        CheckDlgButton(kBold, font.lfWeight >= 700);
        CheckDlgButton(kItalic, font.lfItalic != 0);
        return true;
    }
    void OnOK() override
    {
        const std::string t = GetDlgItemText(kSize);
        if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos)
            return;
        const int size = std::stoi(t);
        // Zero passes the digit test, so it is refused here, before any font field changes.
        if (size < 1)
            return;
        points = size;
        font.lfFaceName = ListGetText(kFace, ListGetCurSel(kFace));
        // A negative height asks for the character height without internal leading. At 96 dots per
        // inch 12 points give -(12 * 96 / 72) = -16.
        font.lfHeight = -MulDiv(size, GetScreenCaps(LOGPIXELSY), 72);
        font.lfWeight = IsDlgButtonChecked(kBold) ? 700 : 400;
        font.lfItalic = static_cast<uint8_t>(IsDlgButtonChecked(kItalic));
        EndDialog(IDOK);
    }
};

}  // namespace

bool ChooseColor(CWnd* owner, COLORREF& colour, std::array<COLORREF, 16>& custom)
{
    // The add button writes to the custom slots at once, so the dialog gets a copy and a cancel
    // discards the additions.
    std::array<COLORREF, 16> working = custom;
    ColourDialog d(owner, colour, working);
    if (d.DoModal() != IDOK)
        return false;
    colour = d.colour;
    custom = working;
    return true;
}

bool ChooseFont(CWnd* owner, LOGFONT& font, int& points)
{
    LOGFONT working = font;
    int size = points;
    FontDialog d(owner, working, size);
    if (d.DoModal() != IDOK)
        return false;
    font = working;
    points = size;
    return true;
}

}  // namespace orv::win
