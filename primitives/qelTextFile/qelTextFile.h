// Text files that remember their encoding, and key = value entries in sections.
#pragma once

#include "primitives/qelFile/qelFile.h"

#include <wx/textfile.h>

#include <cstddef>
#include <string>

class qelTextFile : public wxTextFile {
public:
    // Encoding kinds, set by reading and used by writing.
    enum Encoding : int {
        kAnsi = 0,  // ISO 8859-1
        kUtf8 = 1,
        kUtf16BE = 2,
        kUtf16LE = 3,
        kUtf32BE = 4,
        kUtf32LE = 5,
    };
    // Larger files are refused rather than read into memory.
    static constexpr size_t kMaxFileBytes = 64u << 20;

    qelTextFile();
    explicit qelTextFile(const wxString& name);
    ~qelTextFile() override;

    bool OnExists() const override;
    bool OnOpen(const wxString& name, wxTextBufferOpenMode mode) override;
    bool OnClose() override;
    // Reads the open file; the converter is ignored (the encoding is detected).
    bool OnRead(const wxMBConv& conv) override;
    // Rewrites the file through a temporary file in the same folder and a rename, in
    // the encoding it was read in; the converter is ignored.
    bool OnWrite(wxTextFileType typeNew, const wxMBConv& conv) override;

    // Replaces the lines by the text of a block in memory, or of a file (from its start).
    bool OnReadContent(const void* block, size_t blockLength, qelFile* file);
    // The bytes OnWrite writes: the mark of the encoding and every line with its end.
    std::string encodeContent(wxTextFileType typeNew) const;

    int getEncoding() const { return encoding; }
    // Whether a rewrite starts with a byte-order mark: UTF-16 and UTF-32 always,
    // UTF-8 when it was read with one.
    bool hasByteOrderMark() const { return byteOrderMark; }
    void setEncoding(int kind, bool withMark);
    void forceUtf8(bool on) { forcedUtf8 = on; }

    wxString getFirstMatchingValue(const wxString& key, const wxString& defaultValue) const;
    bool getFirstMatchingValue(const wxString& key, int& value) const;
    // Key and value of an entry line (text before/after the first "=", trimmed);
    // true when both are non-empty.
    bool extractValuePair(size_t index, wxString& key, wxString& value) const;
    int getLineIndexOfFirstMatchingValue(const wxString& key) const;
    bool updateLine(const wxString& key, const wxString& value);
    bool removeLine(const wxString& key);
    bool appendIniEntry(const wxString& key, const wxString& value);
    // All lines, each followed by a line feed.
    wxString getContent() const;

    // Sets (or removes) key in section ("" = the whole file) and rewrites the file.
    // Returns whether the file was written.
    bool writeIniEntry(const wxString& section, const wxString& key, const wxString& value, bool remove);
    bool readIniEntry(const wxString& section, const wxString& key, wxString& value, bool stripQuotes) const;

private:
    void decode(const unsigned char* bytes, size_t length);
    void terminateLineBefore(size_t index);

    qelFile handle;
    int encoding = kUtf8;
    bool byteOrderMark = false;
    bool forcedUtf8 = false;
};
