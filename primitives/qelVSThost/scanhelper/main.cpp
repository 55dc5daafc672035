// quovane-vstscan <file>...: queries each plug-in file and reports on its output.
#include "primitives/qelVSThost/qelVSThost.h"
#include "primitives/qelVSThost/vstscanhelper.h"

#include <wx/init.h>

namespace {

VSTQueryResult query(const wxString& path)
{
    VSTQueryResult r;
    r.ok = qelVSThost::queryFile(path, r.id, r.name, false);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    return vstScanHelperMain(argc, argv, query);
}
