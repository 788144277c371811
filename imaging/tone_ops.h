// Undoable tone operations and the 3 x 3 filters.
#pragma once

#include "imaging/filter.h"
#include "imaging/operation.h"
#include "imaging/tone.h"

namespace orv::imaging {

class CInvertOperation final : public CImageOperation {
public:
    CInvertOperation(CImageWindowHost& window, CVirtualImage& image);
    void Do() override;
};

// Replaces the whole image (never only the selection) by a grey one.
class CMonoOperation final : public CImageOperation {
public:
    CMonoOperation(CImageWindowHost& window, CVirtualImage& image);
    void Do() override;
    int Undo() override;

private:
    MonoTables tables_;
};

// Line art, posterize and contrast: the backup is made once and every Do
// recomputes the operated rectangle from it, so a dialog can preview any
// number of times.
class CToneOperation : public CImageOperation {
public:
    void Do() override;
    bool Changed() const { return changed_; }

protected:
    CToneOperation(int id, CImageWindowHost& window, CVirtualImage& image) : CImageOperation(id, window, image) {}
    virtual ToneTable Table() const = 0;
    virtual ToneKind Kind() const { return ToneKind::Table; }
    void Touch() { changed_ = true; }

private:
    bool changed_ = true;
};

class CLineArtOperation final : public CToneOperation {
public:
    CLineArtOperation(CImageWindowHost& window, CVirtualImage& image, int threshold);
    void SetThreshold(int t) { threshold_ = t; Touch(); }
    int Threshold() const { return threshold_; }

private:
    ToneTable Table() const override { return lineArtTable(threshold_); }
    ToneKind Kind() const override { return ToneKind::LineArt; }
    int threshold_;
};

class CPosterizeOperation final : public CToneOperation {
public:
    CPosterizeOperation(CImageWindowHost& window, CVirtualImage& image, int levels);
    void SetLevels(int n) { levels_ = n; Touch(); }
    int Levels() const { return levels_; }

private:
    ToneTable Table() const override { return posterizeTable(levels_); }
    int levels_;
};

class CContrastOperation final : public CToneOperation {
public:
    CContrastOperation(CImageWindowHost& window, CVirtualImage& image, int level, int adjustment);
    void SetLevel(int l) { level_ = l; Touch(); }
    void SetAdjustment(int a) { adjustment_ = a; Touch(); }
    int Level() const { return level_; }
    int Adjustment() const { return adjustment_; }

private:
    ToneTable Table() const override { return contrastTable(level_, adjustment_); }
    int level_;
    int adjustment_;
};

class CFilterOperation final : public CImageOperation {
public:
    CFilterOperation(CImageWindowHost& window, CVirtualImage& image, FilterKind kind);
    void Do() override;

private:
    FilterKind kind_;
};

}  // namespace orv::imaging
