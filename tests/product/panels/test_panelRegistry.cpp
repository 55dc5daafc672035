// Which panel a module gets: every catalogue module has a panel factory under
// its name, and every effect and stomp panel table is registered under its
// module's name, whatever its place in its table.
#include "qvPanelTestSupport.h"

#include "product/engine/QvKxNative.h"
#include "product/panels/fx/qvFxPanels.h"
#include "product/panels/fx/qvStompPanels.h"

#include <set>
#include <string>
#include <vector>

using namespace qvpanels;

namespace {

std::set<std::string> catalogueNames()
{
    std::vector<MODULE_CORE_INFO> stock;
    qvRegisterCatalogue(stock);
    std::set<std::string> names;
    for (const MODULE_CORE_INFO& entry : stock) names.insert(entry.name);
    return names;
}

TEST(PanelRegistry, EveryCatalogueModuleHasAPanelFactory)
{
    static const bool skin = loadSkin();  // the GUI library's start-up registers the factories
    ASSERT_TRUE(skin);
    for (const std::string& name : catalogueNames())
        EXPECT_NE(nullptr, qelFindPanelFactory(name.c_str()))
            << "module " << name << " is in the catalogue but no panel factory is registered under its name "
            << "(a panel table entry, or qelRegisterModulePanel in its panels' register function)";
}

TEST(PanelRegistry, EveryPanelTableEntryIsRegisteredUnderACatalogueModule)
{
    static const bool skin = loadSkin();
    ASSERT_TRUE(skin);
    const std::set<std::string> modules = catalogueNames();
    struct Table {
        const char* name;
        const qvAmpPanelSpec& (*at)(int);
        int count;
    };
    const Table tables[] = {{"effect", &qvFxPanelSpecAt, qvFxPanelCount()},
                            {"stomp", &qvStompPanelSpecAt, kQvStompPanelCount},
                            {"amplifier", &qvAmpPanelSpecAt, kQvAmpPanelCount}};
    std::set<std::string> seen;
    for (const Table& table : tables) {
        for (int k = 0; k < table.count; ++k) {
            const qvAmpPanelSpec& spec = table.at(k);
            ASSERT_NE(nullptr, spec.module) << table.name << " panel " << k << " has no table entry";
            SCOPED_TRACE(spec.module);
            EXPECT_TRUE(seen.insert(spec.module).second) << "two panel entries for module " << spec.module;
            // The four-tap delay is a module kind the shipped catalogue leaves out.
            if (std::string(spec.module) != "delay") {
                EXPECT_EQ(1u, modules.count(spec.module))
                    << "panel entry " << spec.module << " names no module of the catalogue";
            }
            EXPECT_NE(nullptr, qelFindPanelFactory(spec.module))
                << table.name << " panel " << spec.module << " (entry " << k << ") is not registered";
            EXPECT_NE(nullptr, wxXmlResource::Get()->GetResourceNode(spec.resource))
                << "panel " << spec.module << " has no skin panel " << spec.resource;
        }
    }
}

}  // namespace
