// Writes the disguised ".zkg" form of an image: zkgtool input.png output.zkg
#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelBitmap/qelSharedBitmap.h"

#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zkgtool input.png output.zkg\n");
        return 2;
    }
    wxInitializer wx;
    qelRegisterImageHandlers();
    if (!qelWriteZkg(wxString::FromUTF8(argv[1]), wxString::FromUTF8(argv[2]))) {
        std::fprintf(stderr, "zkgtool: could not convert %s\n", argv[1]);
        return 1;
    }
    return 0;
}
