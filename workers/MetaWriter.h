#pragma once
// The metadata writer: one worker thread that empties the save queue
// (FileSave), writing each file's pending changes (FileChange) into the image
// file through exiftool.

#include "ThreadPond.h"
#include "catalog/Utils.h"
#include "metadata/Properties.h"

#include <wx/string.h>
#include <wx/thread.h>

#include <cstdint>
#include <memory>
#include <set>

// Appends one "-group:tag=value" line per record, in order. When a value holds
// a line break, another control character or a leading blank, "-ec" comes
// first and every value is C-escaped: a value never makes a second argument
// line and is written as it is.
void AppendTagAssignments(const TagValueList& records, wxString& args);

class MetaWriter : public wxThread {
public:
    static std::shared_ptr<MetaWriter> Create();
    ~MetaWriter() override;

    // The work of one loop turn, on the calling thread's connection.
    // The oldest queued file and its changed type ids, marked running; a
    // queued file without pending changes is done at once (typeIds empty).
    // *fullName (optional) gets the file's path as the catalog held it.
    static void PickTask(int64_t& fileId, std::set<int>& typeIds, wxString* fullName = nullptr);
    // Writes the file and ends its queue entry; the pending changes are
    // cleared only when the write succeeded. A catalog step that cannot be
    // written is tried again every few seconds until it commits, or, on the
    // writer's thread asked to end, the entry goes back to the queue. A file
    // gone from disk (or from the catalog: fullName, from the pick, names it)
    // is not written; the user is told its changes were not saved.
    static void ProcessTask(int64_t fileId, const std::set<int>& typeIds, const wxString& fullName = wxString());
    // One exiftool write of the changed fields, then one read of the file:
    // the fields whose values read back equal what was written (both in the
    // catalog's form) go to *took (their type ids). True only when exiftool
    // updated the file and every changed field took; a write that changed
    // nothing on disk takes nothing. exiftool's warnings are logged. The
    // catalog is not written: *updated tells that exiftool changed the file
    // (its size and time then change too). *readForm gets the catalog rows,
    // as read back, of the positions that took: the form to keep from then on.
    static bool WriteProperties(const PropertiesPtr& props, std::set<int>* took = nullptr, bool* updated = nullptr,
                                TypeValueList* readForm = nullptr);

protected:
    ExitCode Entry() override;

private:
    MetaWriter();
};

// The one writer, started at construction, stopped at destruction.
class ThreadPondSave : public ThreadPond, public Singleton<ThreadPondSave> {
public:
    ThreadPondSave();
    ~ThreadPondSave() override;
};
