// Draws the skin at build time: skingen <share/quovane folder>.
// Every picture is drawn with cairo and written with wxImage; the output is
// byte-identical from run to run, and a file is rewritten only when it changed.
// The widget assets are drawn here; every other area registers itself (skinDraw.h).
#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelBitmap/qelSharedBitmap.h"
#include "tools/skingen/skinDraw.h"

#include <wx/init.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace skingen;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: skingen <output folder>\n");
        return 2;
    }
    wxInitializer wx;
    qelRegisterImageHandlers(true);
    const std::string root = argv[1];
    const std::string skins = root + "/skins";
    if (!makeFolder(skins)) {
        std::fprintf(stderr, "skingen: cannot create %s\n", skins.c_str());
        return 1;
    }

    knobLayers(skins, 0, 0x8a8f99, 0xf0f0f0);
    knobLayers(skins, 1, 0x3a3a40, 0xffb030);

    filmStrip(skins + "/filmstrip_0.png", 64, 100, 0x505560, 0xffffff);
    decoration(skins + "/filmstrip_0_b.png", 64, 0xe0d8c0);
    filmStrip(skins + "/filmstrip_1.png", 48, 64, 0x802020, 0xffffff);
    decoration(skins + "/filmstrip_x_b.png", 48, 0x202020);
    perspectiveBody(skins + "/filmstrip_100.png", 24, 4);

    pushButton(skins + "/pushbutton_off_0.png", 40, 24, false, 0x40ff40);
    pushButton(skins + "/pushbutton_on_0.png", 40, 24, true, 0x40ff40);
    pushButton(skins + "/pushbutton_off_1.png", 40, 24, false, 0xff4040);
    perspectiveFace(skins + "/perspectivebutton_off_0.png", 96, false);
    perspectiveFace(skins + "/perspectivebutton_on_0.png", 96, true);

    sliderHandle(skins + "/slider_1_top.png", 22, 11, 0xd8d8e0);
    sliderHandle(skins + "/slider_1_bottom.png", 22, 11, 0x9090a0);
    sliderHandle(skins + "/slider_1_h_top.png", 11, 22, 0xd8d8e0);
    sliderHandle(skins + "/slider_1_h_bottom.png", 11, 22, 0x9090a0);

    panelBackground(skins + "/test_background.jpg", 480, 200, 0x9a968c, "QUOVANE TEST PANEL",
                    {{"GAIN", 60}, {"DRIVE", 160}, {"LEVEL", 260}, {"MODE", 400}});
    panelBackground(skins + "/eq8_background.jpg", 480, 120, 0x8c98a0, "EIGHT BAND EQUALISER",
                    {{"LOW", 60}, {"MID", 240}, {"HIGH", 420}});
    panelBackground(skins + "/dialog_background.jpg", 320, 240, 0x706c66, "OPTIONS", {});

    dropDownImages(skins, 0);
    graphImages(skins, 0);
    progressImages(skins, 0, 120, 12);
    progressImages(skins, 1, 12, 120);
    progressImages(skins, 2, 16, 16);
    textDisplayImages(skins, 0);
    fileSelectorIcons(skins);
    folderButton(skins, 300, false);
    folderButton(skins, 301, true);
    // The text display's folder when its bitmap path is empty.
    const std::string images = root + "/resources/images";
    if (!makeFolder(images)) {
        std::fprintf(stderr, "skingen: cannot create %s\n", images.c_str());
        fail();
    } else {
        textDisplayImages(images, 0);
    }

    // The disguised form of a strip, for the ".zkg" loading path.
    const std::string zkg = skins + "/filmstrip_2.zkg";
    const std::string zkgTemp = skins + "/filmstrip_2.zkg.new";
    if (!qelWriteZkg(skins + "/filmstrip_1.png", zkgTemp)) {
        std::fprintf(stderr, "skingen: cannot write %s\n", zkg.c_str());
        fail();
    } else {
        std::ifstream in(zkgTemp, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::remove(zkgTemp.c_str());
        writeIfChanged(zkg, bytes);
    }

    drawAreas(root);
    writeXrc(skins + "/QuovaneKx.xrc");

    if (failures()) return 1;
    std::printf("skingen: %d file(s) updated in %s\n", written(), skins.c_str());
    return 0;
}
