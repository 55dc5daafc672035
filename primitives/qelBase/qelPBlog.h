// The session log target: an HTML file written entry by entry. It is also the
// toolkit's active log target while installed, so toolkit messages land in it.
#pragma once

#include <wx/file.h>
#include <wx/log.h>

#include <string>

class qelPBlog : public wxLog {
public:
    // Creates (rewrites) the file at path with its header when logging is on.
    qelPBlog(const char* title, const char* path);
    // Writes the footer.
    ~qelPBlog() override;
    qelPBlog(const qelPBlog&) = delete;
    qelPBlog& operator=(const qelPBlog&) = delete;

    // Appends one finished entry (the tooltip marker is filled in here).
    void writeEntry(const std::string& entry);
    bool isUsable() const { return usable; }
    const std::string& getPath() const { return path; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    bool appendBytes(const char* bytes, size_t n);

    std::string path;
    bool usable = false;
};

// Writes the text's bytes (without the terminating zero) to an open file; returns the count.
size_t qelFWrite(wxFile& file, const char* text);
