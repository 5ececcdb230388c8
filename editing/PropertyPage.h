#pragma once
// The pages of the property panel: each rebuilds itself from the panel's
// current file and the selection in FileSelect.

#include <cstdint>
#include <vector>

class wxWindow;

class PropertyPage {
public:
    // fileId points at the panel's current file id (-1: none); it is read at
    // every update and outlives the page.
    explicit PropertyPage(const int64_t* fileId) : m_fileId(fileId) {}
    virtual ~PropertyPage() = default;

    virtual void DoUpdate() = 0;
    // The page's controls that Tab goes through, in order (the ones not on
    // show or disabled included: the caller skips them).
    virtual std::vector<wxWindow*> KeyStops() = 0;

    int64_t CurrentFileId() const { return m_fileId ? *m_fileId : -1; }

protected:
    const int64_t* m_fileId;
};
