// Program-wide parameter ids: the table built from the facts the catalogue's
// module rows name, in id order, and the automatable ids in host-index order.
#include "product/engine/QvKxParameterTable.h"

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelBase/qelTypes.h"
#include "product/modules/delay/delay.h"
#include "product/modules/frame/qvParamRows.h"

#include <algorithm>

void qvRegisterCatalogue(std::vector<MODULE_CORE_INFO>& stock);

namespace {

// Ids no module of the shipped catalogue names in its rows, described as they
// always have been: stored programs, MIDI maps and hosts' automation lanes keep
// them (host indices included), though no module sends them today. The
// four-tap delay's two taps of its own follow: that module is not in the
// catalogue, its two-tap twin is.
constexpr qvParamFacts kUnowned[] = {
    qvFloatFacts(0, "Preamp Gain", 0, 10, "Pre Gain", 8),
    qvSwitchFacts(22, "Enable or disable feature 4"),
    qvFloatFacts(108, "Amp gain 3 (no model uses it)", 0, 10, "Gain 3", 11),
    qvFloatFacts(112, "Attack", 0, 10),
    qvSwitchFacts(114, "Enable or disable module"),
    qvFloatFacts(122, "Blend type 1", 0, 10),
    qvFloatFacts(123, "Blend type 2", 0, 10),
    qvFloatFacts(124, "Blend type 3", 0, 10),
    qvFloatFacts(151, "Mid adjust", -16, 16),
    qvFloatFacts(158, "Blend type", 0, 100),
    qvFloatFacts(159, "Trigger delay", -20, 20),
    qvFloatFacts(160, "Sensitivity", 0, 10),
    qvFloatFacts(161, "Filter coloring", -32, 32),
    qvFloatFacts(166, "Tremolo depth", 0, 10, "TremDpt", 19),
    qvFloatFacts(167, "Tremolo speed", 0, 10, "TremSpd", 20),
    qvFloatFacts(179, "Pedal control", 0, 10),
    qvFloatFacts(184, "Phase", 0, 10),
    qvFloatFacts(187, "Speed up", 0, 10),
    qvFloatFacts(188, "Speed down", 0, 10),
    qvFloatFacts(189, "Delay", 0, 10),
    qvFloatFacts(195, "Tap 4", 0, 10),
    qvSwitchFacts(196, "Mono / stereo"),
    qvSwitchFacts(198, "Amp switch E (no model uses it)", "Switch E", 25),
    qvFloatFacts(199, "Presence", 0, 10, "Presence"),
    qvSwitchFacts(200, "Normalize input"),
    qvSwitchFacts(201, "Normalize input"),
    qvFloatFacts(230, "Pan chain A", 0, 100),
    qvFloatFacts(231, "Pan chain B", 0, 100),
    qvFloatFacts(233, "Feedback", -1, 1),
    qvFloatFacts(235, "Distpedal Gain2", 0, 10, "Ped Gai2", 1),
    qvFloatFacts(249, "Preamp Output level", -32, 32, "Pre Out", 31),
};
const qvParamFacts* const kOutsideCatalogue[] = {&qvDelayId::Tap2, &qvDelayId::Tap3};

thread_local std::vector<const qvParamFacts*>* t_gatherer = nullptr;

struct BuiltTable {
    std::vector<qvParameterRow> rows;  // id order
    std::vector<int> automatable;      // host-index order
};

bool sameFacts(const qvParamFacts& a, const qvParamFacts& b)
{
    auto same = [](const char* x, const char* y) {
        return x == y || (x != nullptr && y != nullptr && std::string(x) == y);
    };
    return a.row.id == b.row.id && same(a.row.name, b.row.name) && same(a.row.shortName, b.row.shortName) &&
           a.row.minimum == b.row.minimum && a.row.maximum == b.row.maximum && a.row.type == b.row.type &&
           a.hostIndex == b.hostIndex;
}

BuiltTable build()
{
    std::vector<const qvParamFacts*> gathered(std::begin(kOutsideCatalogue), std::end(kOutsideCatalogue));
    for (const qvParamFacts& f : kUnowned) gathered.push_back(&f);
    {
        std::vector<MODULE_CORE_INFO> stock;
        t_gatherer = &gathered;
        qvRegisterCatalogue(stock);
        t_gatherer = nullptr;
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const qvParamFacts* a, const qvParamFacts* b) { return a->row.id < b->row.id; });
    BuiltTable t;
    std::vector<const qvParamFacts*> hosted;
    for (size_t k = 0; k < gathered.size(); ++k) {
        const qvParamFacts& f = *gathered[k];
        if (k > 0 && gathered[k - 1]->row.id == f.row.id) {
            // One id, one set of facts: a second declaration that differs is a fault of the rows.
            if (!sameFacts(*gathered[k - 1], f))
                QELC_LOG(QLS_ERROR, "Parameter %d is declared twice with different facts", f.row.id);
            continue;
        }
        t.rows.push_back(f.row);
        if (f.hostIndex >= 0) hosted.push_back(&f);
    }
    std::sort(hosted.begin(), hosted.end(),
              [](const qvParamFacts* a, const qvParamFacts* b) { return a->hostIndex < b->hostIndex; });
    for (const qvParamFacts* f : hosted) t.automatable.push_back(f->row.id);
    return t;
}

const BuiltTable& table()
{
    static const BuiltTable t = build();
    return t;
}

}  // namespace

std::vector<const qvParamFacts*>* qvParamFactsGatherer() noexcept { return t_gatherer; }

const qvParameterRow* qvParameterRows(int& count)
{
    count = static_cast<int>(table().rows.size());
    return table().rows.data();
}

const int* qvAutomatableIds(int& count)
{
    count = static_cast<int>(table().automatable.size());
    return table().automatable.data();
}

bool qvIsAutomatable(int id)
{
    for (int automatable : table().automatable)
        if (automatable == id) return true;
    return false;
}

bool qvParameterRange(int id, float& minimum, float& maximum) noexcept
{
    const std::vector<qvParameterRow>& rows = table().rows;
    auto row = std::lower_bound(rows.begin(), rows.end(), id,
                                [](const qvParameterRow& r, int wanted) { return r.id < wanted; });
    if (row == rows.end() || row->id != id) return false;
    minimum = row->minimum;
    maximum = row->maximum;
    return true;
}

float qvHeldToRange(float value, float minimum, float maximum) noexcept
{
    return std::clamp(qelCleanFloat(value), minimum, maximum);
}

float qvHeldToParameterRange(int id, float value) noexcept
{
    float minimum = 0.0f, maximum = 0.0f;
    return qvParameterRange(id, minimum, maximum) ? qvHeldToRange(value, minimum, maximum) : value;
}
