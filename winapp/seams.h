// Where the application shell meets the subsystems built on top of it: the
// card, the source objects, the disk and live windows, the document window
// list and the info bar. Each is an interface (or hook) that its subsystem
// provides; this file is the one place where the shell waits for them.
// Without a provider the shell still starts: the card never answers (alert
// 210 offers demo mode), no source and no disk window are made, the document
// list is empty and there is no info bar.
#pragma once

#include "track_info.h"
#include "win/wnd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orv::winapp {

// The card at one of the eight base addresses (index into string 1008).
class CardProbe {
public:
    virtual ~CardProbe() = default;
    // Probes the card at the address and, when it answers, initializes it.
    virtual bool Probe(int baseIndex) = 0;
    // Whether the card is of the second hardware variant (About shows "-S").
    virtual bool SecondVariant() const = 0;
};

// What the frame needs of a document window.
class ShellDocument {
public:
    virtual ~ShellDocument() = default;
    virtual win::CMDIChildWnd& Window() = 0;
    virtual void EnableDocumentCommands() = 0;
    virtual bool DoDocumentCommand(int id) = 0;
    virtual bool IsImageDocument() const = 0;      // an image window
    virtual bool IsThumbnailDocument() const = 0;  // a thumbnail window, the disk window included
    virtual void RedrawThumbnails() {}
};

// The list of every document window in Z order, top first.
class DocumentList {
public:
    virtual ~DocumentList() = default;
    virtual size_t Count() const = 0;
    virtual ShellDocument* At(size_t index) const = 0;
    virtual ShellDocument* Active() const = 0;
    // One idle step of the whole list; may raise the program's exceptions.
    virtual bool IdleStep() = 0;
};

// The source object and the disk or live window made for it.
class SourceHost {
public:
    virtual ~SourceHost() = default;
    // Destroys the current source and makes the one for type and attachment
    // state (the demonstration source when `demo`); returns the thumbnail
    // cell size chosen from the source's answer.
    virtual void CreateSource(int type, int state, bool demo) = 0;
    virtual bool HasSource() const = 0;
    // Makes the disk window (thumbnails) or live window; may raise file and
    // memory exceptions. Returns whether a window exists afterwards.
    virtual bool CreateDiskWindow(int type, int state) = 0;
    virtual void DestroyDiskWindow() = 0;
    virtual void RefreshDiskWindow() = 0;
    virtual void CreateTimingObject() = 0;
    // Idle work of the source: whether it must be re-created, its kind,
    // polling and its attachment state.
    virtual bool MustRecreate() const = 0;
    virtual bool IsDocumentCamera() const = 0;
    virtual void Poll() = 0;
    virtual int AttachmentState() const = 0;
    virtual int ProtectState() const = 0;
    virtual void Shutdown() = 0;
};

// The info bar: a child window of the frame across the top.
class InfoBarHost {
public:
    virtual ~InfoBarHost() = default;
    virtual bool Create(win::CWnd* frame) = 0;
    virtual win::CWnd* Window() = 0;
    virtual int Height() const = 0;
    virtual void StepBlink() = 0;
    virtual void SetProtectState(int state) = 0;
    virtual void Destroy() = 0;
};

// The frame's memory managers and renderer, the display classification and
// the shared drawing objects.
class DisplayHost {
public:
    virtual ~DisplayHost() = default;
    virtual int ClassifyDisplay() = 0;
    virtual void CreateFrameParts() = 0;   // image memory, window list, renderer, block pool
    virtual void DestroyFrameParts() = 0;
    virtual void CreateSharedGdiObjects() = 0;
    virtual void DeleteSharedGdiObjects() = 0;
    // Memory the image pool and the block pool could give back.
    virtual uint32_t ReclaimableBytes() const = 0;
};

// The document commands of the frame that make windows: New, Open and
// Digitize. Each may raise the program's exceptions, which the frame reports.
class DocumentCommands {
public:
    virtual ~DocumentCommands() = default;
    // Dialog "New"; then a new filled image window. False when cancelled.
    virtual bool NewImage() = 0;
    // The open-file dialog; the chosen path or nothing.
    virtual std::optional<std::string> ChooseOpenFile(const std::string& filter, const std::string& extensions) = 0;
    virtual void OpenThumbnails(const std::string& path) = 0;
    virtual void OpenImage(const std::string& path, const std::string& title) = 0;
    // A new image window from a capture; `settle` when Ctrl was up.
    virtual void DigitizeNew(std::optional<TrackInfo> track, bool settle) = 0;
    // The track and information of thumbnail `index` of the disk window.
    virtual std::optional<TrackInfo> TrackOfThumbnail(int index, int32_t trackList) = 0;
};

struct ShellSeams {
    std::unique_ptr<CardProbe> card;
    std::unique_ptr<DisplayHost> display;
    std::unique_ptr<DocumentCommands> commands;
    std::unique_ptr<DocumentList> documents;
    std::unique_ptr<SourceHost> source;
    std::unique_ptr<InfoBarHost> infoBar;
};

// The process's seams; programs and tests install their providers here
// before start-up.
ShellSeams& seams();

}  // namespace orv::winapp
