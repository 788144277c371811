// COMMDLG-like choosers: open and save file dialogs (a program template may
// add controls to the standard ones), the colour chooser with 16 custom
// colours and the font chooser. All are modal dialogs of this layer, so
// scripts and tests answer them like any other dialog.
#pragma once

#include "dialog.h"
#include "gdi_dc.h"

#include <array>
#include <string>
#include <vector>

namespace orv::win {

// Control ids of the file dialog templates.
inline constexpr int kFileNameEdit = 1152;
inline constexpr int kFileList = 1120;
inline constexpr int kDirList = 1121;
inline constexpr int kFileTypes = 1136;
inline constexpr int kDrives = 1137;
inline constexpr int kDirText = 1088;
inline constexpr int kFileHelp = 1038;
inline constexpr int kReadOnly = 1040;
// The standard templates.
inline constexpr int kOpenTemplate = 1536;
inline constexpr int kSaveTemplate = 1537;

struct FileFilter {
    std::string description;
    std::string patterns;  // "*.TIF" or "*.TIF;*.BMP"
};
// "TIFF Files (*.TIF)|*.TIF|BMP Files (*.BMP)|*.BMP||"
std::vector<FileFilter> ParseFileFilter(const std::string& filter);
// Case-blind match of a name against "*.TIF;*.BMP" style patterns.
bool MatchesPatterns(const std::string& name, const std::string& patterns);

class CFileDialog : public CModalDialog {
public:
    CFileDialog(bool open, const std::string& defaultExt, const std::string& fileName, const std::string& filter,
                CWnd* parent, int templateId = 0);

    std::string GetPathName() const { return path_; }
    std::string GetFileName() const;
    std::string GetFileExt() const;
    std::string GetFileTitle() const;
    int FilterIndex() const { return filterIndex_; }  // 1-based, as chosen
    std::string m_initialDir;  // empty: the current directory

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    void OnOK() override;
    // Called with the chosen path before the dialog ends; true keeps it open.
    virtual bool OnFileNameOK() { return false; }

private:
    void fillLists();

    bool open_;
    std::string defaultExt_, fileName_;
    std::vector<FileFilter> filters_;
    std::string dir_;
    std::string path_;
    int filterIndex_ = 1;
};

// Colour chooser (template 1538): returns true on OK with the colour and
// the custom colours as the user left them.
bool ChooseColor(CWnd* owner, COLORREF& colour, std::array<COLORREF, 16>& custom);
// Font chooser (template 1539): face, size in points, bold, italic.
bool ChooseFont(CWnd* owner, LOGFONT& font, int& points);

}  // namespace orv::win
