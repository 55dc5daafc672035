// GUI tests: a failed toolkit assertion fails the running test instead of
// opening a dialog that waits. Installed once, before main, in every test
// executable with a file that includes this header.
#pragma once

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

namespace qvtest {

inline const bool wxAssertsFailTests = [] {
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& condition,
                          const wxString& message) {
        ADD_FAILURE() << "wx assertion " << condition << " at " << file << ":" << line << " " << message;
    });
    return true;
}();

}  // namespace qvtest
